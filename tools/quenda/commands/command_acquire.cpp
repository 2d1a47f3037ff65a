// SPDX-License-Identifier: MIT
// quenda acquire: an event-driven acquisition written out block by block as it is read, with
// a summary, an optional plot and a clean stop on SIGINT or SIGTERM.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "commands/commands.h"
#include "commands/option_checks.h"
#include "commands/rate_options.h"
#include "commands/unit_options.h"
#include "output/channel_colours.h"
#include "output/file_formats.h"
#include "output/plot_file.h"
#include "output/progress_line.h"
#include "output/run_metadata.h"
#include "output/run_summary.h"
#include "output/waveform_envelope.h"
#include "output/waveform_plot.h"
#include "quenda.h"
#include "reading/block_loop.h"
#include "reading/channel_statistics.h"
#include "reading/run_span.h"
#include "support/card_presence.h"
#include "support/card_queries.h"
#include "support/error_codes.h"
#include "support/format.h"
#include "support/platform.h"
#include "support/stop_request.h"

namespace quenda_tool {
namespace {

using Clock = std::chrono::steady_clock;

struct AcquireOptions {
  RateRequest rate;
  UnitOptions units;
  unsigned scans = 0;
  std::uint64_t blocks = 0;
  double seconds = 0;
  std::uint64_t samples = 0;  // per channel
  bool continuous = false;
  std::string trigger;  // CHANNEL:SLOPE:LEVEL[:HYSTERESIS]
  std::uint64_t pretrigger = 0;
  double trigger_timeout = 0;  // seconds of card time; 0: wait until stopped
  bool raw = false;
  std::string output;
  std::string format = "csv";
  int compress = 0;
  std::string publish;
  int qos = 0;
  std::string publish_ca;
  std::string plot;
  std::string plot_size = "1200x600";
  bool realtime = false;
};

// What the kept scans go to: the output (begun when the first scan comes, so that a
// trigger's facts are in its metadata), the statistics and the plot's envelope, whose time
// axis starts at the first scan kept.
class RunSinks : public ScanSink {
 public:
  RunSinks(RunOutput& out, std::function<const RunMetadata&()> metadata,
           ChannelStatistics& statistics, GrowingEnvelope* envelope)
      : out_(out), metadata_(std::move(metadata)), statistics_(statistics), envelope_(envelope) {}

  void begin(std::uint64_t first_scan) override {
    origin_ = first_scan;
    make();
  }
  void take(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) override {
    out_.write_block(first_scan, samples, scans);
    count(first_scan, samples, scans);
  }
  // Read in place where the output takes the samples as they are: the card's copy into the
  // output buffer is the only one.
  std::uint8_t* place(std::size_t bytes) override {
    make();
    return out_.place_samples(bytes);
  }
  void take_placed(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) override {
    out_.write_placed(scans);
    count(first_scan, samples, scans);
  }
  void uncertain_gap(std::uint64_t first_scan) override {
    if (begun_) out_.uncertain_gap(first_scan);
  }
  // Begins the output if no scan came (its header and metadata are written all the same).
  void make() {
    if (begun_) return;
    begun_ = true;
    out_.begin(metadata_());
  }
  std::uint64_t origin() const { return origin_; }

 private:
  void count(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) {
    statistics_.add_block(samples, scans);
    if (envelope_) envelope_->add_block(first_scan - origin_, samples, scans);
  }

  RunOutput& out_;
  std::function<const RunMetadata&()> metadata_;
  ChannelStatistics& statistics_;
  GrowingEnvelope* envelope_;
  std::uint64_t origin_ = 0;
  bool begun_ = false;
};

// The block loop's sink: every block through the run's span to the outputs.
class SpanLoopSink : public BlockSink {
 public:
  SpanLoopSink(RunOutput& out, RunSpan& span) : out_(out), span_(span) {}
  void take(std::uint64_t position, const std::uint8_t* samples) override {
    span_.take(position, samples);
  }
  void uncertain_gap(std::uint64_t position) override { span_.uncertain_gap(position); }
  std::uint16_t* samples_place(std::size_t bytes) override {
    return reinterpret_cast<std::uint16_t*>(span_.place(bytes));
  }
  void idle(Clock::time_point now) override { out_.idle(now); }
  bool wants_more() const override { return !out_.stopped() && !span_.done(); }

 private:
  RunOutput& out_;
  RunSpan& span_;
};

PlotSettings parse_plot_size(const std::string& text) {
  PlotSettings settings;
  const std::size_t x = text.find('x');
  const std::optional<std::int64_t> width = parse_whole_number(text.substr(0, x));
  const std::optional<std::int64_t> height =
      x == std::string::npos ? std::nullopt : parse_whole_number(text.substr(x + 1));
  if (!width || !height || *width < 200 || *height < 150 || *width > 8000 || *height > 8000) {
    throw UsageError("--plot-size: " + text +
                     " is not a size; give WIDTHxHEIGHT in pixels, 200x150 to 8000x8000");
  }
  settings.width = static_cast<int>(*width);
  settings.height = static_cast<int>(*height);
  return settings;
}

// The run's length: the blocks the card runs (0 for a run without a planned end), the
// scans per channel kept (0: all) and the summary's line about the rounding.
struct RunLength {
  std::uint64_t blocks = 0;
  std::uint64_t samples = 0;
  std::string note;
};

RunLength planned_length(const AcquireOptions& o, double per_channel_rate) {
  int given = (o.blocks > 0) + (o.seconds > 0) + (o.samples > 0) + o.continuous;
  if (given != 1) {
    throw UsageError(given == 0 ? "give the length: --blocks N, --samples N, --duration D or "
                                  "--continuous"
                                : "give one length only: --blocks, --samples, --duration or "
                                  "--continuous");
  }
  RunLength length;
  if (o.continuous) return length;
  if (o.blocks > 0) {
    length.blocks = o.blocks;
    length.samples = o.blocks * o.scans;
    if (!o.trigger.empty()) {
      length.note = format_text(
          "%llu blocks of %u scans asked: a capture of %llu samples per "
          "channel around the trigger",
          static_cast<unsigned long long>(o.blocks), o.scans,
          static_cast<unsigned long long>(length.samples));
    }
    return length;
  }
  const char* asked = o.samples > 0 ? "--samples" : "--duration";
  double samples = o.samples > 0 ? static_cast<double>(o.samples)
                                 : std::ceil(o.seconds * per_channel_rate - 1e-9);
  if (!(samples >= 1)) samples = 1;
  if (samples > 1e15) throw UsageError(std::string(asked) + ": too long a run for this rate");
  length.samples = static_cast<std::uint64_t>(samples);
  length.blocks = (length.samples + o.scans - 1) / o.scans;
  const std::uint64_t acquired = length.blocks * o.scans;
  std::string what =
      o.samples > 0
          ? format_text("%llu samples per channel", static_cast<unsigned long long>(o.samples))
          : format_text("%s s (%llu samples per channel)", format_number(o.seconds).c_str(),
                        static_cast<unsigned long long>(length.samples));
  if (!o.trigger.empty()) {
    length.note = format_text(
        "%s asked: the capture around the trigger (the card runs until "
        "it is complete, in whole blocks of %u scans)",
        what.c_str(), o.scans);
  } else if (o.samples > 0) {
    // Exactly as asked: the last block's scans beyond it are read and not kept.
    length.note = format_text("%s asked: %s of %u scans (%llu) acquired, the first %llu kept",
                              what.c_str(), count_of(length.blocks, "block").c_str(), o.scans,
                              static_cast<unsigned long long>(acquired),
                              static_cast<unsigned long long>(length.samples));
  } else {
    length.samples = acquired;
    length.note = format_text("%s asked: rounded up to %s of %u scans (%llu samples per channel)",
                              what.c_str(), count_of(length.blocks, "block").c_str(), o.scans,
                              static_cast<unsigned long long>(acquired));
  }
  return length;
}

// The trigger, its level in the run's unit; checked against the channels scanned.
std::optional<TriggerSetting> trigger_setting(const AcquireOptions& o, const RunLength& length,
                                              unsigned scanned, double per_channel_rate) {
  if (o.trigger.empty()) {
    if (o.pretrigger > 0) throw UsageError("--pretrigger: give it with --trigger");
    if (o.trigger_timeout > 0) throw UsageError("--trigger-timeout: give it with --trigger");
    return std::nullopt;
  }
  quenda::Parsed<quenda::TriggerCondition> condition = quenda::parse_trigger_condition(o.trigger);
  if (!condition) throw UsageError("--trigger: " + condition.error);
  if (o.continuous) {
    throw UsageError("--trigger: give the capture's length with --samples, --duration or --blocks");
  }
  if (condition.value->channel >= scanned) {
    throw UsageError(
        format_text("--trigger: channel %u is not scanned; list it in --channels "
                    "(the card scans 0 to %u)",
                    condition.value->channel, scanned - 1));
  }
  if (o.pretrigger >= length.samples) {
    throw UsageError(format_text(
        "--pretrigger: %llu leaves no sample for the trigger; give fewer than the length (%llu)",
        static_cast<unsigned long long>(o.pretrigger),
        static_cast<unsigned long long>(length.samples)));
  }
  const std::uint64_t most = quenda::kMostPretriggerBytes / (std::uint64_t{2} * scanned);
  if (o.pretrigger > most) {
    throw UsageError(format_text(
        "--pretrigger: %llu scans of %s do not fit the %llu MiB kept "
        "for them; give at most %llu",
        static_cast<unsigned long long>(o.pretrigger), count_of(scanned, "channel").c_str(),
        static_cast<unsigned long long>(quenda::kMostPretriggerBytes >> 20),
        static_cast<unsigned long long>(most)));
  }
  return TriggerSetting{*condition.value, o.pretrigger,
                        quenda::trigger_timeout_scans(o.trigger_timeout, per_channel_rate)};
}

// The summary's line: the trigger's index and time, or that it did not fire; lost blocks.
std::string trigger_summary(const RunSpan& span, RunMetadata& metadata) {
  TriggerFacts& facts = *metadata.trigger;
  facts.lost_after = span.capture()->lost_after();
  facts.lost_after_exact = span.uncertain_gaps_in_capture() == 0;
  if (!facts.fired) {
    facts.lost_before = span.capture()->lost_before();
    facts.lost_before_exact = span.capture()->lost_before_exact();
    return trigger_outcome_text(facts) +
           format_text(" (%s%llu samples per channel seen)",
                       facts.lost_before_exact ? "" : "at least ",
                       static_cast<unsigned long long>(span.capture()->positions()));
  }
  return trigger_outcome_text(facts);
}

std::string trigger_asked_text(const quenda::TriggerCondition& t, const SampleUnits& units) {
  return format_text("ch%u %s through %s %s, hysteresis %s %s", t.channel,
                     quenda::slope_name(t.slope), format_number(t.level).c_str(), units.unit(),
                     format_number(t.hysteresis).c_str(), units.unit());
}

int run_acquire(const AcquireOptions& o) {
  if (!o.plot.empty()) require_plot_support();
  if (!o.plot.empty() && !is_png_name(o.plot)) {
    throw UsageError("--plot: " + o.plot + " is not a .png file name; the plot is a PNG");
  }
  OutputRequest request{o.format,  o.output,   static_cast<unsigned>(o.rate.kept.size()),
                        {},        o.compress, 0,
                        o.publish, o.qos,      o.publish_ca};
  check_output_request(request);
  require_ready_card();
  const RatePlan plan = plan_rate(o.rate);
  const auto scanned = static_cast<unsigned>(o.rate.channels);
  const quenda::ChannelList& kept = o.rate.kept;
  const auto channels = static_cast<unsigned>(kept.size());  // the columns written
  std::optional<PlotSettings> plot;
  if (!o.plot.empty()) plot = parse_plot_size(o.plot_size);
  const RunLength length = planned_length(o, plan.per_channel_hz);
  const std::optional<TriggerSetting> trigger =
      trigger_setting(o, length, scanned, plan.per_channel_hz);
  // A triggered run goes on until its capture is complete or the trigger times out.
  const std::uint64_t planned = trigger ? 0 : length.blocks;
  const SampleUnits units = units_for(o.units);
  warn_if_rate_coerced(plan);
  request.units = units;
  request.planned_scans = length.samples;

  if (o.realtime) ask_for_realtime_scheduling();
  // The card first: a card that cannot be initialised leaves existing output files alone.
  quenda::Card card = initialise_card();
  set_gain(units.gain());
  std::unique_ptr<RunOutput> out = open_run_outputs(request);
  std::optional<PlotFile> plot_file;
  if (plot) plot_file.emplace(o.plot);

  StopRequest stop;
  // Until begin(), a failure (a refused start, say) changes no file.
  quenda::Acquisition acquisition =
      card.acquire(acquisition_settings(o.scans, scanned, plan.rate, o.raw));
  const ConfigInfoValues identity = read_config_info();
  RunMetadata metadata{std::chrono::system_clock::now(),
                       identity.name,
                       identity.model_value,
                       channels,
                       o.scans,
                       plan.rate,
                       plan.asked_per_channel_hz,
                       plan.per_channel_hz,
                       o.raw,
                       units,
                       quenda::library_provenance(),
                       {},
                       {},
                       {}};
  if (!kept.keeps_all_scanned()) metadata.kept = kept.channels();
  metadata.length = length.note;
  if (trigger) {
    metadata.trigger.emplace();
    metadata.trigger->asked = trigger_asked_text(trigger->condition, units);
    metadata.trigger->timeout_s = o.trigger_timeout;
  }
  ChannelStatistics statistics(channels);
  // Over the planned run; a run without a planned end starts over 1000 blocks and grows.
  std::optional<GrowingEnvelope> envelope;
  if (plot) {
    envelope.emplace(channels, length.samples > 0 ? length.samples : 1000 * o.scans);
  }
  std::unique_ptr<RunSpan> span;
  // The trigger's facts, once it fired, go into the metadata before the output begins.
  auto note_trigger = [&] {
    const quenda::TriggeredCapture<std::uint8_t>* capture = span ? span->capture() : nullptr;
    if (!capture || !capture->fired()) return;
    TriggerFacts& facts = *metadata.trigger;
    facts.fired = true;
    facts.index = capture->trigger_index();
    facts.time_s = static_cast<double>(facts.index) / plan.per_channel_hz;
    facts.pretrigger = capture->pre();
    facts.lost_before = capture->lost_before();
    facts.lost_before_exact = capture->lost_before_exact();
  };
  RunSinks sinks(
      *out,
      [&]() -> const RunMetadata& {
        note_trigger();
        return metadata;
      },
      statistics, envelope ? &*envelope : nullptr);
  SpanSettings span_settings{kept, scanned, o.scans, length.samples, trigger, units};
  span = std::make_unique<RunSpan>(span_settings, sinks);
  if (!trigger) sinks.make();
  SpanLoopSink loop_sink(*out, *span);

  const BlockLoopSettings settings = loop_settings(planned, o.scans, scanned, plan.per_channel_hz);

  BlockLoopOutcome outcome;
  const Clock::time_point start = acquisition.started_at();
  outcome.last_block = start;
  ProgressLine progress(start, settings.block_period, progress_wanted(o.output.empty()));
  RunSummary report{
      scanned, plan.rate,  o.scans, o.raw, plan.per_channel_hz,       planned, outcome,
      start,   statistics, {},      units, colour_wanted_on_stderr(), {},      {},
      {}};
  report.kept = kept.channels();
  if (trigger) report.open_end = "until the trigger's capture is complete";
  // A failure (a refused read or stop, a write error) still leaves every block read so far in
  // the output, the summary and the plot; it is reported after them.
  std::exception_ptr failure;
  auto keep_first = [&failure](std::exception_ptr error) {
    if (!failure) {
      failure = error;
      return;
    }
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quenda: %s\n", e.what());
    }
  };
  {
    try {
      run_block_loop(acquisition, stop, settings, loop_sink, progress, outcome);
    } catch (...) {
      keep_first(std::current_exception());
    }
    progress.finish();
    try {
      acquisition.stop();
    } catch (...) {
      keep_first(std::current_exception());
    }
  }
  // A trigger that never fired still leaves a file that says so.
  sinks.make();
  OutputResult written = out->close();
  if (!kept.keeps_all_scanned()) {
    report.notes.push_back(
        format_text("channels          %s kept of %u scanned", kept.text().c_str(), scanned));
  }
  if (!length.note.empty()) report.notes.push_back("length            " + length.note);
  if (trigger) report.notes.push_back("trigger           " + trigger_summary(*span, metadata));
  report.output_text = out->summary(written, span->kept_scans());
  const bool timed_out = span->timed_out();
  print_run_summary(report);
  if (std::optional<std::string> text = out->failure(written)) {
    keep_first(std::make_exception_ptr(ToolFailure(*text)));
  }
  if (plot && outcome.blocks_read == 0) {
    std::fprintf(stderr, "  plot              not drawn: no block was read\n");
  } else if (plot && span->kept_scans() == 0) {
    std::fprintf(stderr, "  plot              not drawn: no sample was kept\n");
  } else if (plot) {
    plot->names = kept.channels();
    plot->start_time = static_cast<double>(sinks.origin()) / plan.per_channel_hz;
    if (metadata.trigger && metadata.trigger->fired) plot->trigger_time = metadata.trigger->time_s;
    plot->title = format_text(
        "%s: %s at %s Hz per channel", card_and_source(metadata.card_name, metadata.source).c_str(),
        count_of(channels, "channel").c_str(), format_number(plan.per_channel_hz).c_str());
    plot->units = units;
    plot->raw = o.raw;
    try {
      draw_waveform_plot(plot_file->drawing_path(), envelope->envelope(), plan.per_channel_hz,
                         *plot);
      plot_file->put_in_place();
      std::fprintf(stderr, "  plot              %s (%dx%d PNG)\n", o.plot.c_str(), plot->width,
                   plot->height);
    } catch (...) {
      std::fprintf(stderr, "  plot              not written\n");
      keep_first(std::current_exception());
    }
  }
  if (failure) std::rethrow_exception(failure);
  if (timed_out) {
    std::fprintf(stderr, "quenda: %s\n", trigger_outcome_text(*metadata.trigger).c_str());
    return kExitTriggerTimeout;
  }
  // A run without a planned end ends as asked: by a signal or by its reader going away.
  if (outcome.stop_signal != 0 && !o.continuous) return 128 + outcome.stop_signal;
  return kExitOk;
}

}  // namespace

void add_acquire_command(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<AcquireOptions>();
  CLI::App* acquire = app.add_subcommand(
      "acquire", "Acquire blocks of scans (StartIntr, a notification window, ADResult)");
  add_rate_options(*acquire, o->rate);
  acquire->add_option("-s,--scans", o->scans, "Scans per block (5..65535)")
      ->required()
      ->transform(whole_number(5, 65535));
  acquire->add_option("-b,--blocks", o->blocks, "Blocks to acquire")
      ->transform(whole_number(1, std::int64_t{1} << 40));
  acquire
      ->add_option("-t,--duration,--seconds", o->seconds,
                   "Card time to acquire: 2, 2s, 10ms (the blocks that span it, rounded up; with "
                   "--trigger the capture's length)")
      ->transform(quantity_above(quenda::Quantity::duration, 0));
  acquire
      ->add_option("-n,--samples", o->samples,
                   "Samples per channel to keep: 1000, 10k (the card runs whole blocks; with "
                   "--trigger the capture's length, pre-trigger included)")
      ->transform(whole_number(1, std::int64_t{1} << 50));
  acquire->add_option("--trigger", o->trigger,
                      "Keep the capture around an edge: CHANNEL:SLOPE:LEVEL[:HYSTERESIS], such as "
                      "ch0:rising:2.5 (level and hysteresis in the run's unit: volts with "
                      "--full-scale, else codes)");
  acquire
      ->add_option("--pretrigger", o->pretrigger,
                   "Samples per channel kept before the trigger (the trigger waits until it has "
                   "them)")
      ->transform(whole_number(0, std::int64_t{1} << 50));
  acquire
      ->add_option("--trigger-timeout", o->trigger_timeout,
                   "Card time to wait for the trigger (2s, 500ms); then the run ends with exit "
                   "status 3. Without it the trigger waits until stopped")
      ->transform(quantity_above(quenda::Quantity::duration, 0));
  acquire->add_flag("--continuous", o->continuous,
                    "Acquire until Ctrl-C, SIGTERM or the reader of the output goes away");
  acquire->add_flag("--raw", o->raw, "Raw codes (AMPGain 0) instead of calibrated ones");
  acquire->add_option("-o,--output", o->output, "File for the samples (standard output if none)");
  acquire
      ->add_option("-f,--format", o->format,
                   "csv (metadata, time and one column per channel), bin (the codes as 16-bit "
                   "words), npy (scans x channels), hdf5 (scans x channels with the metadata "
                   "as attributes), wav (a channel of sound per channel) or sr (a sigrok "
                   "session); bin and npy have their metadata in FILE.json beside them")
      ->check(one_of(kFormatWords));
  acquire
      ->add_option("--compress", o->compress,
                   "Deflate level 1..9 for --format hdf5 (default: uncompressed)")
      ->transform(whole_number(1, 9));
  acquire->add_option("--publish", o->publish,
                      "Publish each block to an MQTT broker: mqtt://[USER[:PASSWORD]@]HOST[:PORT]/"
                      "TOPIC (mqtts:// with TLS; QUENDA_MQTT_PASSWORD for a password left out)");
  acquire->add_option("--qos", o->qos, "The MQTT quality of service of the blocks: 0 or 1")
      ->transform(whole_number(0, 1));
  acquire->add_option("--publish-ca", o->publish_ca,
                      "mqtts://: the certificate authority file (default: the system's)");
  add_unit_options(*acquire, o->units);
  acquire->add_option("-p,--plot", o->plot, "PNG file for a plot of the waveforms");
  acquire->add_option("--plot-size", o->plot_size, "Plot size in pixels (default 1200x600)");
  acquire->add_flag("--realtime", o->realtime,
                    "Real-time scheduling for the run where permitted (SCHED_FIFO; on Windows "
                    "the high priority class)");
  acquire->callback([&runner, o] { runner = [o] { return run_acquire(*o); }; });
}

}  // namespace quenda_tool
