// quenda acquire: an event-driven acquisition written out block by block as it is read, with
// a summary, an optional plot and a clean stop on SIGINT or SIGTERM.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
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
  bool continuous = false;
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

// What the run hands every block to: the output, the statistics and the plot's envelope.
class RunSinks : public BlockSink {
 public:
  RunSinks(RunOutput& out, ChannelStatistics& statistics, GrowingEnvelope* envelope, unsigned scans)
      : out_(out), statistics_(statistics), envelope_(envelope), scans_(scans) {}

  // Read in place where the writer takes the samples as they are: the card's copy into the
  // output buffer is the only one.
  std::uint16_t* samples_place(std::size_t bytes) override {
    placed_ = out_.place_samples(bytes);
    return reinterpret_cast<std::uint16_t*>(placed_);
  }

  void take(std::uint64_t position, const std::uint8_t* samples) override {
    std::uint64_t first_scan = position * scans_;
    if (samples == placed_) {
      out_.write_placed(scans_);
    } else {
      out_.write_block(first_scan, samples, scans_);
    }
    statistics_.add_block(samples, scans_);
    if (envelope_) envelope_->add_block(first_scan, samples, scans_);
  }

  void uncertain_gap(std::uint64_t position) override { out_.uncertain_gap(position * scans_); }

  void idle(Clock::time_point now) override { out_.idle(now); }

  bool wants_more() const override { return !out_.stopped(); }

 private:
  RunOutput& out_;
  ChannelStatistics& statistics_;
  GrowingEnvelope* envelope_;
  unsigned scans_;
  std::uint8_t* placed_ = nullptr;  // where the last samples_place put the samples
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

// The run's length in blocks; 0 for a run without a planned end.
std::uint64_t planned_blocks(const AcquireOptions& o, double per_channel_rate) {
  int given = (o.blocks > 0) + (o.seconds > 0) + o.continuous;
  if (given != 1) {
    throw UsageError(given == 0 ? "give the length: --blocks N, --seconds T or --continuous"
                                : "give one length only: --blocks, --seconds or --continuous");
  }
  if (o.continuous) return 0;
  if (o.blocks > 0) return o.blocks;
  double blocks = std::ceil(o.seconds * per_channel_rate / o.scans);
  if (!(blocks >= 1)) return 1;
  if (blocks > 1e15) throw UsageError("--seconds: too long a run for this rate");
  return static_cast<std::uint64_t>(blocks);
}

int run_acquire(const AcquireOptions& o) {
  if (!o.plot.empty()) require_plot_support();
  if (!o.plot.empty() && !is_png_name(o.plot)) {
    throw UsageError("--plot: " + o.plot + " is not a .png file name; the plot is a PNG");
  }
  OutputRequest request{o.format,  o.output,   static_cast<unsigned>(o.rate.channels),
                        {},        o.compress, 0,
                        o.publish, o.qos,      o.publish_ca};
  check_output_request(request);
  require_ready_card();
  const RatePlan plan = plan_rate(o.rate);
  const auto channels = static_cast<unsigned>(o.rate.channels);
  std::optional<PlotSettings> plot;
  if (!o.plot.empty()) plot = parse_plot_size(o.plot_size);
  const std::uint64_t planned = planned_blocks(o, plan.per_channel_hz);
  const SampleUnits units = units_for(o.units);
  warn_if_rate_coerced(plan);
  request.units = units;
  request.planned_scans = planned * o.scans;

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
      card.acquire(acquisition_settings(o.scans, channels, plan.rate, o.raw));
  const ConfigInfoValues identity = read_config_info();
  const RunMetadata metadata{std::chrono::system_clock::now(),
                             identity.name,
                             identity.model_value,
                             channels,
                             o.scans,
                             plan.rate,
                             plan.asked_per_channel_hz,
                             plan.per_channel_hz,
                             o.raw,
                             units,
                             quenda::library_provenance()};
  out->begin(metadata);
  ChannelStatistics statistics(channels);
  // Over the planned run; a run without a planned end starts over 1000 blocks and grows.
  std::optional<GrowingEnvelope> envelope;
  if (plot) envelope.emplace(channels, (planned > 0 ? planned : 1000) * o.scans);
  RunSinks sinks(*out, statistics, envelope ? &*envelope : nullptr, o.scans);

  const BlockLoopSettings settings = loop_settings(planned, o.scans, channels, plan.per_channel_hz);

  BlockLoopOutcome outcome;
  const Clock::time_point start = acquisition.started_at();
  outcome.last_block = start;
  ProgressLine progress(start, settings.block_period, progress_wanted(o.output.empty()));
  RunSummary report{channels,         plan.rate, o.scans, o.raw,
                    plan.per_channel_hz, planned,   outcome, start,
                    statistics,       {},        units,   colour_wanted_on_stderr()};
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
      run_block_loop(acquisition, stop, settings, sinks, progress, outcome);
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
  OutputResult written = out->close();
  report.output_text = out->summary(written, outcome.blocks_read * o.scans);
  print_run_summary(report);
  if (std::optional<std::string> text = out->failure(written)) {
    keep_first(std::make_exception_ptr(ToolFailure(*text)));
  }
  if (plot && outcome.blocks_read == 0) {
    std::fprintf(stderr, "  plot              not drawn: no block was read\n");
  } else if (plot) {
    plot->title =
        format_text("%s: %s at %s Hz per channel",
                    card_and_source(metadata.card_name, metadata.source).c_str(),
                    count_of(channels, "channel").c_str(),
                    format_number(plan.per_channel_hz).c_str());
    plot->units = units;
    plot->raw = o.raw;
    try {
      draw_waveform_plot(plot_file->drawing_path(), envelope->envelope(), plan.per_channel_hz, *plot);
      plot_file->put_in_place();
      std::fprintf(stderr, "  plot              %s (%dx%d PNG)\n", o.plot.c_str(), plot->width,
                   plot->height);
    } catch (...) {
      std::fprintf(stderr, "  plot              not written\n");
      keep_first(std::current_exception());
    }
  }
  if (failure) std::rethrow_exception(failure);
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
      ->add_option("-t,--seconds", o->seconds,
                   "Seconds of card time to acquire (the blocks that span them)")
      ->check(number_above(0));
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
