// SPDX-License-Identifier: MIT
// quenda scope: runs the card without end and serves a live view of it on this machine, until
// SIGINT or SIGTERM. The reading loop and every library call stay on this thread; the
// server's thread only reads the shared state and posts the pages' commands, which this
// thread carries out between reads.
#include "scope/scope_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>

#include "commands/option_checks.h"
#include "commands/rate_options.h"
#include "commands/unit_options.h"
#include "output/progress_line.h"
#include "output/run_summary.h"
#include "quenda.h"
#include "quenda/provenance.hpp"
#include "reading/block_loop.h"
#include "scope/access_token.h"
#include "scope/browser_launch.h"
#include "scope/live_state.h"
#include "scope/scope_server.h"
#include "scope/server_messages.h"
#include "support/card_presence.h"
#include "support/card_queries.h"
#include "support/error_codes.h"
#include "support/format.h"
#include "support/stop_request.h"
#include "support/sample_units.h"

namespace quenda_tool {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kAllDigitalLines = 0xFF;

struct ScopeOptions {
  RunSettings settings;
  double full_scale = 0;
  unsigned port = 0;
  std::string listen = "127.0.0.1";
  bool open = false;
};

std::string describe(const RunSettings& s) {
  return format_text("%s, rate %d, %u scans per block, %s", count_of(s.channels, "channel").c_str(),
                     s.rate, s.scans, s.raw ? "raw" : "calibrated");
}

// Feeds every block to the shared state and, between reads, carries out the pages' commands.
// A restart asked for ends the reading loop (wants_more) so that the card can start again.
class ScopeSink : public BlockSink {
 public:
  explicit ScopeSink(LiveState& live) : live_(live) {}

  void take(std::uint64_t position, const std::uint8_t* samples) override {
    live_.add_block(position, samples);
  }

  void uncertain_gap(std::uint64_t) override { live_.note_uncertain_gap(); }

  void idle(Clock::time_point) override {
    for (CardCommand& command : live_.take_commands()) {
      if (auto* r = std::get_if<RestartCommand>(&command)) {
        restart_ = r->settings;  // the last one asked for wins
      } else if (auto* a = std::get_if<AnalogOutCommand>(&command)) {
        write_analog(*a);
      } else {
        write_digital(std::get<DigitalOutCommand>(command));
      }
    }
  }

  bool wants_more() const override { return !restart_; }
  const std::optional<RunSettings>& restart() const { return restart_; }

 private:
  void report(const std::string& call, bool ok) {
    live_.publish(write_message(call, ok ? "" : describe_error_code(GetLastADError())));
  }

  void write_analog(const AnalogOutCommand& a) {
    const bool ok = Zor_DA(a.value, a.output) != 0;
    if (ok) live_.note_analog_out(a.output, a.value);
    report(format_text("Zor_DA(%u, %u)", a.value, a.output), ok);
  }

  void write_digital(const DigitalOutCommand& d) {
    const unsigned line = d.line < 0 ? kAllDigitalLines : static_cast<unsigned>(d.line);
    const bool ok = Zor_DO(line, d.value) != 0;
    if (ok) live_.note_digital_out(d.line, d.value);
    report(d.line < 0 ? format_text("Zor_DO(0xFF, 0x%02X)", d.value)
                      : format_text("Zor_DO(%u, %u)", line, d.value),
           ok);
  }

  LiveState& live_;
  std::optional<RunSettings> restart_;
};

struct RunEnd {
  bool started = false;
  std::optional<RunSettings> restart;
  BlockLoopOutcome outcome;
};

// One acquisition, until a stop signal or a page's restart.
void run_once(const RunSettings& settings, LiveState& live, quenda::Card& card, StopRequest& stop,
              RunEnd& end) {
  const double rate = ChannelFrq(static_cast<int>(settings.channels), settings.rate);
  live.begin_run(settings, rate);
  ScopeSink sink(live);
  // No planned end: until a stop signal or a restart.
  const BlockLoopSettings loop = loop_settings(0, settings.scans, settings.channels, rate);
  ProgressLine progress(Clock::now(), loop.block_period, false);
  quenda::Acquisition acquisition = card.acquire(
      acquisition_settings(settings.scans, settings.channels, settings.rate, settings.raw));
  end.started = true;
  run_block_loop(acquisition, stop, loop, sink, progress, end.outcome);
  end.restart = sink.restart();
  acquisition.stop();
}

int run_scope(const ScopeOptions& o) {
  require_ready_card();
  RateRequest request;
  request.channels = static_cast<int>(o.settings.channels);
  request.rate = o.settings.rate;
  plan_rate(request);  // refuses more channels than the card scans
  ConfigInfoValues identity = read_config_info();
  quenda::Card card = initialise_card();
  set_gain(1);  // the page's volts are those of gain x1
  const quenda::Provenance source = quenda::library_provenance();
  LiveState live({identity.name, static_cast<unsigned>(std::max(identity.scan_channels, 1)),
                  identity.zero_code, identity.full_scale_code, o.full_scale, source.describe(),
                  std::string(quenda::simulated_word(source.simulated))});
  const AccessToken token = AccessToken::random();
  StopRequest stop;
  ScopeServer server(live, token, {o.listen, o.port});
  const std::string url = "http://" + server.authority() + "/?token=" + token.text();
  std::printf("quenda scope: %s\n", url.c_str());
  std::printf("  %s; Ctrl-C stops the card and the server\n", describe(o.settings).c_str());
  std::fflush(stdout);
  if (o.open) open_in_browser(url);

  RunSettings settings = o.settings;
  std::optional<RunSettings> last_good;  // none before the first start
  std::uint64_t blocks_read = 0;
  std::uint64_t blocks_lost = 0;
  std::uint64_t uncertain_gaps = 0;
  bool fell_back = false;
  while (!stop.requested()) {
    RunEnd end;
    try {
      run_once(settings, live, card, stop, end);
    } catch (const CallFailed& e) {
      // A start the card refuses with a page's settings: say so and go back to the last
      // settings that ran. The first start, and any other failure, end the tool.
      if (!last_good || end.started || fell_back) throw;
      fell_back = true;
      live.publish(error_message(std::string(e.what()) + "; back to " + describe(*last_good)));
      std::fprintf(stderr, "quenda scope: %s; back to %s\n", e.what(),
                   describe(*last_good).c_str());
      settings = *last_good;
      continue;
    }
    fell_back = false;
    last_good = settings;
    blocks_read += end.outcome.blocks_read;
    blocks_lost += end.outcome.blocks_lost;
    uncertain_gaps += end.outcome.uncertain_gaps;
    if (end.restart) {
      settings = *end.restart;
      live.publish(notice_message("restarted: " + describe(settings)));
      std::fprintf(stderr, "quenda scope: restarted by a page: %s\n", describe(settings).c_str());
    }
  }
  server.stop();
  std::fprintf(stderr, "quenda scope: stopped by %s; blocks read %llu, lost %s\n",
               StopRequest::name_of(stop.signal_number()),
               static_cast<unsigned long long>(blocks_read),
               lost_text(blocks_lost, uncertain_gaps).c_str());
  return 128 + stop.signal_number();
}

}  // namespace

// The whole numbers go through transform, not check: CLI11 drops what a check rewrites, and
// whole_number's rewrite to plain decimal keeps CLI11 from reading a leading 0 as octal.
void add_scope_command(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<ScopeOptions>();
  CLI::App* scope =
      app.add_subcommand("scope", "A live view of the card in the browser, served on this machine");
  scope->add_option("-c,--channels", o->settings.channels, "Channels per scan (default 4)")
      ->transform(whole_number(1, kMostChannels));
  scope
      ->add_option("-r,--rate", o->settings.rate,
                   "Requested rate: Hz when positive, one period every -rate seconds when "
                   "negative (default 10000)")
      ->transform(whole_number(kLowestRate, kHighestRate));
  scope->add_option("-s,--scans", o->settings.scans, "Scans per block (5..65535, default 100)")
      ->transform(whole_number(kFewestScans, kMostScans));
  scope->add_flag("--raw", o->settings.raw, "Raw codes (AMPGain 0) instead of calibrated ones");
  add_full_scale_option(
      *scope, o->full_scale,
      "Show volts: the input voltage at the full-scale code (codes if not given)");
  scope->add_option("-p,--port", o->port, "TCP port (default: a free one)")
      ->transform(whole_number(0, 65535));
  scope->add_option("--listen", o->listen,
                    "Address to serve on (default 127.0.0.1, this machine only)");
  scope->add_flag("--open", o->open, "Open the page in the default browser");
  scope->callback([&runner, o] { runner = [o] { return run_scope(*o); }; });
}

}  // namespace quenda_tool
