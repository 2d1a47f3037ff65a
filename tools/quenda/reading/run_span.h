// SPDX-License-Identifier: MIT
// The part of a run that is kept: the listed channels of each scan, and either the first
// --samples scans or the capture around a trigger (quenda/trigger.hpp). Between the block
// loop and the outputs: it takes whole blocks and hands on the kept scans with their
// positions in the run.
#ifndef QUENDA_TOOL_RUN_SPAN_H
#define QUENDA_TOOL_RUN_SPAN_H

#include <cstdint>
#include <optional>
#include <vector>

#include "quenda/channel_list.hpp"
#include "quenda/trigger.hpp"
#include "support/sample_units.h"

namespace quenda_tool {

// What takes the kept scans: samples are scans x kept channels little-endian words.
class ScanSink {
 public:
  virtual ~ScanSink() = default;
  // Called once, before the first take, with the position of the first scan kept.
  virtual void begin(std::uint64_t first_scan) = 0;
  virtual void take(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) = 0;
  // Where a block may be read straight to when the span keeps it whole (see
  // BlockSink::samples_place); nullptr: the sink copies. take_placed then takes it.
  virtual std::uint8_t* place(std::size_t /*bytes*/) { return nullptr; }
  virtual void take_placed(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) {
    take(first_scan, samples, scans);
  }
  // The gap before first_scan could not be measured (see quenda::BlockSequence).
  virtual void uncertain_gap(std::uint64_t /*first_scan*/) {}
};

struct TriggerSetting {
  quenda::TriggerCondition condition;  // level and hysteresis in the run's unit
  std::uint64_t pretrigger = 0;
  std::uint64_t timeout_scans = 0;  // the trigger gives up after these positions; 0: never
};

struct SpanSettings {
  quenda::ChannelList kept;
  unsigned scanned = 1;  // channels per scan of the card's blocks
  unsigned scans_per_block = 1;
  // Scans per channel kept: from the start, or around the trigger (pre-trigger included);
  // 0 keeps every scan (no trigger only).
  std::uint64_t samples = 0;
  std::optional<TriggerSetting> trigger;
  SampleUnits units;
};

class RunSpan {
 public:
  RunSpan(const SpanSettings& settings, ScanSink& sink);

  // One block's samples (after its header), at block position (lost blocks counted).
  void take(std::uint64_t position, const std::uint8_t* samples);
  // The gap before the block at position could not be measured: a trigger that waits starts
  // its history over (nothing across the gap is trusted); inside the kept span, the sink is
  // told.
  void uncertain_gap(std::uint64_t position);
  // Where the next block may be read to: the sink's place when the span hands every block on
  // whole (no trigger, every scanned channel kept, a length of whole blocks), else nullptr.
  std::uint8_t* place(std::size_t bytes);
  // Whether the span needs no more blocks: complete, or the trigger timed out.
  bool done() const;
  bool timed_out() const;
  // The trigger's capture, when the run has a trigger.
  const quenda::TriggeredCapture<std::uint8_t>* capture() const {
    return capture_ ? &*capture_ : nullptr;
  }
  // Scans handed on so far.
  std::uint64_t kept_scans() const { return kept_scans_; }
  // Gaps inside the trigger's capture whose size could not be measured: its count lost
  // after the trigger is then the least it can be.
  std::uint64_t uncertain_gaps_in_capture() const { return uncertain_inside_; }

 private:
  void hand_on(std::uint64_t first_scan, const std::uint8_t* scans, std::uint64_t count,
               bool placed = false);

  SpanSettings settings_;
  ScanSink& sink_;
  std::optional<quenda::TriggeredCapture<std::uint8_t>> capture_;
  std::vector<std::uint8_t> selected_;  // the kept columns of one block, when some are dropped
  std::uint64_t kept_scans_ = 0;
  std::uint64_t uncertain_inside_ = 0;
  std::uint64_t positions_ = 0;     // scans passed, without a trigger
  std::uint8_t* placed_ = nullptr;  // where the last place() put the block
  bool begun_ = false;
  // A gap of unknown size came before the first scan kept: said when the output begins.
  bool uncertain_before_begin_ = false;
};

}  // namespace quenda_tool

#endif
