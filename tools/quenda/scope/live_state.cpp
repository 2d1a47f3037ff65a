// SPDX-License-Identifier: MIT
#include "scope/live_state.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quenda_tool {

void LiveState::begin_run(const RunSettings& settings, double planned_rate) {
  const std::uint64_t budget = kHistoryBytes / SampleHistory::bytes_per_scan(settings.channels);
  const double minute = std::ceil(kHistorySeconds * std::max(planned_rate, 0.0));
  // The history holds a power of two of scans: the one that holds a minute where that fits
  // the budget, else the largest that fits (rounding up would pass the budget).
  const std::uint64_t minute_ring = std::bit_ceil(static_cast<std::uint64_t>(minute));
  std::uint64_t scans = minute_ring <= budget ? minute_ring : std::bit_floor(budget);
  // Always room for a few blocks, so that the longest window still holds a whole one.
  scans = std::max<std::uint64_t>(scans, 4 * std::uint64_t{settings.scans});
  auto history = std::make_unique<SampleHistory>(settings.channels, scans);
  auto statistics = std::make_unique<ChannelStatistics>(settings.channels);
  std::lock_guard lock(mutex_);
  ++run_id_;
  settings_ = settings;
  planned_rate_ = planned_rate;
  history_ = std::move(history);
  statistics_ = std::move(statistics);
  run_start_ = newest_read_ = Clock::now();
  blocks_read_ = positions_ = uncertain_gaps_ = 0;
}

void LiveState::add_block(std::uint64_t position, const std::uint8_t* samples) {
  const Clock::time_point now = Clock::now();
  std::function<void(Clock::time_point)> listener;
  Clock::time_point due;
  {
    std::lock_guard lock(mutex_);
    if (!history_) return;
    add_block_locked(position, samples, now);
    // A frame still to come will hold this block too.
    if (data_listener_ && frame_due_ <= now) {
      due = frame_due_ = std::max(now, frame_due_ + frame_period_);
      listener = data_listener_;
    }
  }
  if (listener) listener(due);
}

void LiveState::add_block_locked(std::uint64_t position, const std::uint8_t* samples,
                                 Clock::time_point now) {
  // Lost blocks keep their place in time as scans without samples.
  const std::uint64_t first_scan = position * settings_.scans;
  if (first_scan > history_->end()) history_->add_missing(first_scan - history_->end());
  history_->add_scans(samples, settings_.scans);
  statistics_->add_block(samples, settings_.scans);
  ++blocks_read_;
  positions_ = position + 1;
  newest_read_ = now;
}

std::vector<CardCommand> LiveState::take_commands() {
  std::lock_guard lock(mutex_);
  std::vector<CardCommand> taken(commands_.begin(), commands_.end());
  commands_.clear();
  return taken;
}

void LiveState::note_analog_out(unsigned output, unsigned value) {
  std::lock_guard lock(mutex_);
  if (output < 4) analog_out_[output] = value;
}

void LiveState::note_digital_out(int line, unsigned value) {
  std::lock_guard lock(mutex_);
  if (line >= 0 && line < 8) {
    digital_out_[line] = value != 0;
    return;
  }
  for (unsigned i = 0; i < 8; ++i) digital_out_[i] = ((value >> i) & 1) != 0;
}

void LiveState::publish(const std::string& message) {
  std::function<void(std::string)> publisher;
  {
    std::lock_guard lock(mutex_);
    publisher = publisher_;
  }
  if (publisher) publisher(message);
}

void LiveState::set_data_listener(std::function<void(Clock::time_point)> listener,
                                  Clock::duration frame_period) {
  std::lock_guard lock(mutex_);
  data_listener_ = std::move(listener);
  frame_period_ = frame_period;
}

void LiveState::set_publisher(std::function<void(std::string)> publisher) {
  std::lock_guard lock(mutex_);
  publisher_ = std::move(publisher);
}

bool LiveState::post_command(CardCommand command) {
  std::lock_guard lock(mutex_);
  if (commands_.size() >= kMaxPendingCommands) return false;
  commands_.push_back(std::move(command));
  return true;
}

void LiveState::note_uncertain_gap() {
  std::lock_guard lock(mutex_);
  ++uncertain_gaps_;
}

RunStatus LiveState::status() const {
  std::lock_guard lock(mutex_);
  RunStatus s;
  s.run_id = run_id_;
  s.settings = settings_;
  s.planned_rate = planned_rate_;
  s.blocks_read = blocks_read_;
  s.blocks_lost = positions_ - blocks_read_;
  s.lost_exact = uncertain_gaps_ == 0;
  const double elapsed = std::chrono::duration<double>(newest_read_ - run_start_).count();
  if (positions_ > 0 && elapsed > 0) {
    s.measured_rate = static_cast<double>(positions_ * settings_.scans) / elapsed;
  }
  if (planned_rate_ > 0) {
    s.block_seconds = settings_.scans / planned_rate_;
    if (history_) s.held_seconds = static_cast<double>(history_->capacity()) / planned_rate_;
  }
  if (statistics_) {
    for (unsigned c = 0; c < statistics_->channels(); ++c) {
      s.run_statistics.push_back(statistics_->sums(c));
    }
  }
  std::copy(std::begin(analog_out_), std::end(analog_out_), std::begin(s.analog_out));
  std::copy(std::begin(digital_out_), std::end(digital_out_), std::begin(s.digital_out));
  return s;
}

std::optional<LiveState::Clock::time_point> LiveState::encode_frame(
    const ViewRequest& view, std::uint32_t sequence, std::uint64_t& scans_seen,
    std::uint32_t& run_seen, ColumnCache& cache, TriggerSearch& trigger,
    std::vector<std::uint8_t>& frame) const {
  FramePlan plan;
  FrameStamp stamp;
  unsigned channels = 0;
  Clock::time_point newest;
  const SampleUnits unit = units();
  {
    std::lock_guard lock(mutex_);
    if (!history_ || planned_rate_ <= 0) return std::nullopt;
    const bool resend = run_seen != run_id_;
    const std::uint64_t window = window_scans(history_->capacity(), planned_rate_, view);
    // Auto runs free after a quarter of a second (or a window, if longer) without a trigger.
    const auto auto_scans =
        std::max(window, static_cast<std::uint64_t>(std::ceil(0.25 * planned_rate_)));
    const std::optional<FrameAnchor> anchor =
        trigger.next(*history_, unit, run_id_, window, auto_scans, resend);
    if (!anchor) return std::nullopt;
    if (!anchor->trigger && !resend && scans_seen == history_->end()) return std::nullopt;
    channels = history_->channels();
    plan = plan_frame(anchor->end, history_->capacity(), planned_rate_, view, channels,
                      anchor->trigger);
    stamp = {run_id_, sequence, planned_rate_, view.window_seconds};
    newest = newest_read_;
  }
  frame.resize(frame_bytes(plan, channels));
  encode_frame_header(plan, channels, stamp, frame);
  if (plan.kind == FrameKind::kEnvelope) cache.prepare(stamp.run_id, plan, channels);
  // One channel per turn of the lock, so that the reader waits for one channel at most.
  for (unsigned c = 0; c < channels; ++c) {
    std::lock_guard lock(mutex_);
    if (run_id_ != stamp.run_id) return std::nullopt;
    encode_frame_channel(*history_, c, channels, plan, frame,
                         plan.kind == FrameKind::kEnvelope ? &cache : nullptr);
  }
  scans_seen = plan.end;
  run_seen = stamp.run_id;
  return newest;
}

SampleUnits LiveState::units() const {
  return SampleUnits(card_.full_scale_volts, 1, card_.zero_code, card_.full_scale_code);
}

}  // namespace quenda_tool
