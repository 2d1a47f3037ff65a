// quenda acquire: an event-driven acquisition written out block by block as it is read, with
// a summary, an optional plot and a clean stop on SIGINT or SIGTERM.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "commands/commands.h"
#include "commands/rate_options.h"
#include "notify/notify_window.h"
#include "output/buffered_output.h"
#include "output/sample_writers.h"
#include "output/waveform_envelope.h"
#include "output/waveform_plot.h"
#include "quenda.h"
#include "reading/block_loop.h"
#include "reading/card_acquisition.h"
#include "reading/channel_statistics.h"
#include "reading/run_summary.h"
#include "reading/stop_request.h"
#include "support/card_queries.h"
#include "support/error_codes.h"
#include "support/format.h"
#include "system/scheduling.h"

namespace quenda_tool {
namespace {

using Clock = std::chrono::steady_clock;

struct AcquireOptions {
  int channels = 1;
  int rate = 0;
  unsigned scans = 0;
  std::uint64_t blocks = 0;
  double seconds = 0;
  bool raw = false;
  std::string output;
  std::string format = "csv";
  std::string plot;
  std::string plot_size = "1200x600";
  bool realtime = false;
};

// What the run hands every block to: the writer, the statistics and the plot's envelope.
class RunSinks : public BlockSink {
 public:
  RunSinks(BufferedOutput& out, SampleWriter& writer, ChannelStatistics& statistics,
           WaveformEnvelope* envelope, unsigned scans)
      : out_(out), writer_(writer), statistics_(statistics), envelope_(envelope), scans_(scans) {}

  void take(std::uint64_t position, const std::uint8_t* block) override {
    const std::uint8_t* samples = block + 2;
    std::uint64_t first_scan = position * scans_;
    writer_.write_block(first_scan, samples, scans_);
    statistics_.add_block(samples, scans_);
    if (envelope_) envelope_->add_block(first_scan, samples, scans_);
  }

  // A slow run still streams: what is buffered goes out at least four times a second.
  void idle(std::chrono::steady_clock::time_point now) override {
    if (now - last_pass_on_ < std::chrono::milliseconds(250)) return;
    last_pass_on_ = now;
    out_.pass_on_if_idle();
  }

 private:
  BufferedOutput& out_;
  std::chrono::steady_clock::time_point last_pass_on_ = std::chrono::steady_clock::now();
  SampleWriter& writer_;
  ChannelStatistics& statistics_;
  WaveformEnvelope* envelope_;
  unsigned scans_;
};

PlotSettings parse_plot_size(const std::string& text) {
  PlotSettings settings;
  char extra = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c", &settings.width, &settings.height, &extra) != 2 ||
      settings.width < 200 || settings.height < 150 || settings.width > 8000 ||
      settings.height > 8000) {
    throw UsageError("--plot-size: give WIDTHxHEIGHT in pixels, 200x150 to 8000x8000, not " + text);
  }
  return settings;
}

std::uint64_t planned_blocks(const AcquireOptions& o, double per_channel_rate) {
  if (o.blocks > 0) return o.blocks;
  double blocks = std::ceil(o.seconds * per_channel_rate / o.scans);
  if (!(blocks >= 1)) return 1;
  if (blocks > 1e15) throw UsageError("--seconds: too long a run for this rate");
  return static_cast<std::uint64_t>(blocks);
}

int run_acquire(const AcquireOptions& o) {
  ConfigInfoValues card = read_config_info();
  if (o.channels > card.scan_channels) {
    throw UsageError(
        format_text("--channels: the card scans at most %d channels", card.scan_channels));
  }
  std::optional<PlotSettings> plot;
  if (!o.plot.empty()) {
    require_plot_support();
    plot = parse_plot_size(o.plot_size);
  }
  const double rate = ChannelFrq(o.channels, o.rate);
  const std::uint64_t planned = planned_blocks(o, rate);
  const bool binary = o.format == "bin";
  const auto channels = static_cast<unsigned>(o.channels);

  if (o.realtime) ask_for_realtime_scheduling();
  // The card first: a card that cannot be initialised leaves existing output files alone.
  if (!Initial(0, 0, 0, 0)) throw_last_error("Initial");
  BufferedOutput out(o.output);
  const bool plot_file_created = plot && check_plot_path(o.plot);
  std::unique_ptr<SampleWriter> writer;
  if (binary) {
    writer = std::make_unique<BinaryWriter>(out, channels);
  } else {
    writer = std::make_unique<CsvWriter>(out, channels, rate);
  }
  ChannelStatistics statistics(channels);
  std::optional<WaveformEnvelope> envelope;
  if (plot) envelope.emplace(channels, planned * o.scans);
  RunSinks sinks(out, *writer, statistics, envelope ? &*envelope : nullptr, o.scans);

  StopRequest stop;
  NotifyWindow window;
  BlockLoopSettings settings;
  settings.planned_blocks = planned;
  settings.samples_per_block = std::uint64_t{o.scans} * channels;
  double block_period = rate > 0 ? o.scans / rate : 0;
  settings.block_period = std::chrono::duration<double>(block_period);
  settings.stall_limit = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::max(5.0, 3 * block_period + 2)));

  BlockLoopOutcome outcome;
  const Clock::time_point start = Clock::now();
  outcome.last_block = start;
  ProgressLine progress(start);
  RunSummary report{channels, o.rate,  o.scans, o.raw,      rate,
                    planned,  outcome, start,   statistics, {}};
  auto describe_output = [&] {
    std::uint64_t rows = outcome.blocks_read * o.scans;
    report.output_text =
        format_text("%llu scans x %u channels to %s (%s)", static_cast<unsigned long long>(rows),
                    channels, out.name().c_str(), binary ? "16-bit little-endian words" : "CSV");
  };
  // A failure (a refused read or stop, a write error) still leaves every block read so far in
  // the output, the summary and the plot; it is reported after them.
  std::exception_ptr failure;
  auto keep_first = [&failure] {
    if (!failure) {
      failure = std::current_exception();
      return;
    }
    try {
      throw;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quenda: %s\n", e.what());
    }
  };
  {
    CardAcquisition acquisition(o.scans, channels, o.rate, !o.raw);
    std::vector<std::uint8_t> block(acquisition.block_bytes());
    try {
      run_block_loop(window, stop, block, settings, sinks, progress, outcome);
    } catch (...) {
      keep_first();
    }
    progress.finish();
    try {
      acquisition.stop();
    } catch (...) {
      keep_first();
    }
  }
  try {
    out.close();
  } catch (...) {
    keep_first();
  }
  describe_output();
  print_run_summary(report);
  if (plot && outcome.blocks_read == 0) {
    if (plot_file_created) std::remove(o.plot.c_str());
    std::fprintf(stderr, "  plot              not drawn: no block was read\n");
  } else if (plot) {
    plot->title = format_text("QM3816: %u channel%s at %s Hz per channel", channels,
                              channels == 1 ? "" : "s", format_number(rate).c_str());
    plot->y_label = o.raw ? "raw code" : "calibrated code (0..4095)";
    draw_waveform_plot(o.plot, *envelope, rate, *plot);
    std::fprintf(stderr, "  plot              %s (%dx%d PNG)\n", o.plot.c_str(), plot->width,
                 plot->height);
  }
  if (failure) std::rethrow_exception(failure);
  return outcome.stop_signal != 0 ? 128 + outcome.stop_signal : kExitOk;
}

}  // namespace

void add_acquire_command(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<AcquireOptions>();
  CLI::App* acquire = app.add_subcommand(
      "acquire", "Acquire blocks of scans (StartIntr, a notification window, ADResult)");
  add_rate_options(*acquire, o->channels, o->rate);
  acquire->add_option("-s,--scans", o->scans, "Scans per block (5..65535)")
      ->required()
      ->check(CLI::Range(5, 65535));
  CLI::Option_group* length = acquire->add_option_group("length", "How long the run is");
  length->add_option("-b,--blocks", o->blocks, "Blocks to acquire")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40));
  length
      ->add_option("-t,--seconds", o->seconds,
                   "Seconds of card time to acquire (the blocks that span them)")
      ->check(CLI::PositiveNumber);
  length->require_option(1);
  acquire->add_flag("--raw", o->raw, "Raw codes (AMPGain 0) instead of calibrated ones");
  acquire->add_option("-o,--output", o->output, "File for the samples (standard output if none)");
  acquire->add_option("-f,--format", o->format, "csv (time and one column per channel) or bin")
      ->check(CLI::IsMember({"csv", "bin"}));
  acquire->add_option("-p,--plot", o->plot, "PNG file for a plot of the waveforms");
  acquire->add_option("--plot-size", o->plot_size, "Plot size in pixels (default 1200x600)");
  acquire->add_flag(
      "--realtime", o->realtime,
      "Real-time scheduling for the run where permitted (SCHED_FIFO; Windows: high priority)");
  acquire->callback([&runner, o] { runner = [o] { return run_acquire(*o); }; });
}

}  // namespace quenda_tool
