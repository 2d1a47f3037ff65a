// SPDX-License-Identifier: MIT
// quenda snapshot: one snapshot block (StartSnapshot, GetSnapshot) with its tail value.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "commands/option_checks.h"
#include "commands/rate_options.h"
#include "commands/unit_options.h"
#include "quenda.h"
#include "quenda_bytes.hpp"
#include "support/card_presence.h"
#include "support/card_queries.h"
#include "support/error_codes.h"
#include "support/format.h"
#include "support/saturated_time.h"
#include "support/stop_request.h"

namespace quenda_tool {

using quenda::le16;
namespace {

using Clock = std::chrono::steady_clock;

struct SnapshotOptions {
  RateRequest rate;
  unsigned scans = 0;
  bool raw = false;
  UnitOptions units;
};

// The simulated card's answer to a read before the block is complete.
constexpr std::int32_t kNoBlockReady = 4102;

// Stops the snapshot acquisition however the command ends.
struct SnapshotStop {
  ~SnapshotStop() {
    if (armed) StopIntr();
  }
  bool armed = true;
};

// Waits until the card reports the block ready, or its time has passed, then reads it;
// a read refused as "no block ready" is tried again until the deadline. Returns false when a
// stop signal came first.
bool read_snapshot(std::vector<std::uint8_t>& buffer, unsigned scans, double block_seconds,
                   const StopRequest& stop, std::uint32_t& tail) {
  Clock::time_point start = Clock::now();
  auto planned = std::chrono::duration<double>(block_seconds);
  Clock::time_point deadline = start + saturated_duration(block_seconds * 3 + 5);
  while (Clock::now() - start < planned) {
    if (stop.requested()) return false;
    std::uint16_t ready = QueryBuf();
    if (ready > 0) break;
    if (GetLastADError() != ERR_NONE) throw_last_error("QueryBuf");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (;;) {
    if (stop.requested()) return false;
    if (GetSnapshot(buffer.data(), scans, &tail)) return true;
    std::int32_t code = GetLastADError();
    if (code != kNoBlockReady || Clock::now() > deadline) throw CallFailed("GetSnapshot", code);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int run_snapshot(const SnapshotOptions& o) {
  // A snapshot shows the whole scan: it takes a count, or a list that keeps every channel.
  if (!o.rate.kept.keeps_all_scanned()) {
    throw UsageError("--channels: snapshot shows every channel of the scan; give a count (" +
                     std::to_string(o.rate.channels) + " for 0 to " +
                     std::to_string(o.rate.channels - 1) + ")");
  }
  require_ready_card();
  const RatePlan plan = plan_rate(o.rate);
  const double rate = plan.per_channel_hz;
  const int channels = plan.channels;
  warn_if_rate_coerced(plan);
  const SampleUnits units = units_for(o.units);
  initialise_card();
  set_gain(units.gain());
  StopRequest stop;
  std::uint32_t bytes =
      StartSnapshot(QUENDA_START_P1, o.scans, QUENDA_START_P3, channels, plan.rate, QUENDA_START_P6,
                    o.raw ? QUENDA_AMPGAIN_RAW : QUENDA_AMPGAIN_CALIBRATED, QUENDA_SNAPSHOT_P8);
  if (bytes == 0) throw_last_error("StartSnapshot");
  SnapshotStop card_stop;
  std::vector<std::uint8_t> buffer(std::size_t{bytes} + 4);
  std::uint32_t tail = 0;
  if (!read_snapshot(buffer, o.scans, rate > 0 ? o.scans / rate : 0, stop, tail)) {
    std::fprintf(stderr, "quenda: stopped by %s before the snapshot was ready\n",
                 StopRequest::name_of(stop.signal_number()));
    return 128 + stop.signal_number();
  }
  card_stop.armed = false;
  if (!StopIntr()) throw_last_error("StopIntr");

  std::printf("snapshot of %u scans x %s, rate %d (%s Hz per channel), %s\n", o.scans,
              count_of(static_cast<std::uint64_t>(channels), "channel").c_str(), plan.rate,
              format_number(rate).c_str(), o.raw ? "raw" : "calibrated");
  if (units.volts()) std::printf("unit: %s\n", units.describe().c_str());
  const int width = units.volts() ? 10 : 6;
  std::printf("%-6s %-12s", "scan", "time_s");
  for (int c = 0; c < channels; ++c) {
    std::printf(" %*s", width, format_text("ch%d%s", c, units.volts() ? "_V" : "").c_str());
  }
  std::printf("\n");
  const std::uint8_t* sample = buffer.data() + 2;
  for (unsigned k = 0; k < o.scans; ++k) {
    std::printf("%-6u %-12s", k, format_number(rate > 0 ? k / rate : 0).c_str());
    for (int c = 0; c < channels; ++c, sample += 2) {
      if (units.volts()) {
        std::printf(" %10.4f", units.value(le16(sample)));
      } else {
        std::printf(" %6u", le16(sample));
      }
    }
    std::printf("\n");
  }
  std::printf("tail   0x%08X (%u)\n", tail, tail);
  return kExitOk;
}

}  // namespace

void add_snapshot_command(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<SnapshotOptions>();
  CLI::App* snapshot = app.add_subcommand(
      "snapshot", "Take one snapshot block (StartSnapshot, GetSnapshot) and show its tail value");
  add_rate_options(*snapshot, o->rate);
  snapshot->add_option("-s,--scans", o->scans, "Scans in the block (5..65535)")
      ->required()
      ->transform(whole_number(5, 65535));
  snapshot->add_flag("--raw", o->raw, "Raw codes (AMPGain 0) instead of calibrated ones");
  add_unit_options(*snapshot, o->units);
  snapshot->callback([&runner, o] { runner = [o] { return run_snapshot(*o); }; });
}

}  // namespace quenda_tool
