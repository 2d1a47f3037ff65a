// SPDX-License-Identifier: MIT
#include "scope/trigger_search.h"

#include <algorithm>

#include "scope/sample_history.h"

namespace quenda_tool {
namespace {

constexpr struct {
  TriggerMode mode;
  const char* name;
} kModeNames[] = {{TriggerMode::off, "off"},
                  {TriggerMode::automatic, "auto"},
                  {TriggerMode::normal, "normal"},
                  {TriggerMode::single, "single"}};

}  // namespace

const char* trigger_mode_name(TriggerMode mode) {
  for (const auto& m : kModeNames) {
    if (m.mode == mode) return m.name;
  }
  return "off";
}

std::optional<TriggerMode> trigger_mode_named(const std::string& name) {
  for (const auto& m : kModeNames) {
    if (name == m.name) return m.mode;
  }
  return std::nullopt;
}

void TriggerSearch::request(const TriggerRequest& request) {
  request_ = request;
  fresh_ = true;
  single_done_ = false;
  sent_.reset();
  found_ = 0;
  state_ = request.mode == TriggerMode::off ? "off" : "waiting";
}

void TriggerSearch::start_over(std::uint32_t run, std::uint64_t window_scans) {
  const quenda::TriggerCondition& c = request_.condition;
  detector_ = quenda::EdgeDetector(c.slope, c.level, c.hysteresis);
  fresh_ = false;
  run_ = run;
  window_scans_ = window_scans;
  last_.reset();
  // A single trigger that has fired keeps its frame (a new window shows it anew).
  if (!single_done_) sent_.reset();
}

// Puts the scans not yet searched through the detector, up to the newest one that still has
// the window's post-trigger part behind it: every trigger found has its whole window.
void TriggerSearch::search(const SampleHistory& history, const SampleUnits& units,
                           std::uint64_t pre, std::uint64_t post) {
  const unsigned channel = request_.condition.channel;
  if (channel >= history.channels() || history.end() < post) return;
  const std::uint64_t stop = history.end() - post + 1;
  std::uint64_t from = std::max(searched_, history.begin());
  if (stop > from && stop - from > kMostScansSearched) from = stop - kMostScansSearched;
  // Scans passed over (no longer held, or too far back): the edge must arm again.
  if (from != searched_) detector_.reset();
  for (std::uint64_t i = from; i < stop; ++i) {
    if (!history.present(i)) {
      detector_.reset();  // nothing is guessed across lost blocks
      continue;
    }
    if (detector_.step(units.value(history.sample(channel, i))) && i >= history.begin() + pre) {
      last_ = i;
      ++found_;
    }
  }
  searched_ = std::max(searched_, stop);
}

std::optional<FrameAnchor> TriggerSearch::next(const SampleHistory& history,
                                               const SampleUnits& units, std::uint32_t run,
                                               std::uint64_t window_scans, std::uint64_t auto_scans,
                                               bool resend) {
  const TriggerMode mode = request_.mode;
  if (mode == TriggerMode::off) {
    state_ = "off";
    return FrameAnchor{history.end(), std::nullopt};
  }
  if (fresh_ || run != run_ || window_scans != window_scans_) {
    start_over(run, window_scans);
    // Single: a trigger after the request (or the new window), not one from before.
    searched_ = mode == TriggerMode::single ? history.end() : 0;
  }
  const std::uint64_t pre = window_scans / 2;
  const std::uint64_t post = window_scans - pre;
  auto placed = [&](std::uint64_t trigger) {
    return FrameAnchor{trigger - pre + window_scans, trigger};
  };
  if (single_done_) {
    state_ = "stopped";
    if (resend && sent_) return placed(*sent_);
    return std::nullopt;
  }
  search(history, units, pre, post);
  const bool recent = last_ && history.end() - *last_ <= auto_scans + post;
  if (last_ && (last_ != sent_ || resend) && (mode != TriggerMode::automatic || recent)) {
    sent_ = last_;
    single_done_ = mode == TriggerMode::single;
    state_ = "triggered";
    return placed(*last_);
  }
  if (mode == TriggerMode::automatic && !recent) {
    state_ = "free";
    return FrameAnchor{history.end(), std::nullopt};
  }
  state_ = recent ? "triggered" : "waiting";
  return std::nullopt;
}

}  // namespace quenda_tool
