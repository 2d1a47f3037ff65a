// SPDX-License-Identifier: MIT
// A page's trigger on the live view: the mode and the edge (quenda::EdgeDetector, the rule
// that `quenda acquire --trigger` follows), searched for in the sample history as it grows,
// so that each frame's window is placed with the trigger's sample at its middle and a
// periodic signal stands still.
//   off:    every frame ends at the newest scan (free running).
//   normal: a frame only for a new trigger; without one the page keeps the last.
//   auto:   as normal while triggers come; after none for a while, free running.
//   single: one frame, for the first trigger after the request; then nothing until the
//           page asks again.
#ifndef QUENDA_TOOL_SCOPE_TRIGGER_SEARCH_H
#define QUENDA_TOOL_SCOPE_TRIGGER_SEARCH_H

#include <cstdint>
#include <optional>
#include <string>

#include "quenda/trigger.hpp"
#include "support/sample_units.h"

namespace quenda_tool {

class SampleHistory;

enum class TriggerMode { off, automatic, normal, single };

const char* trigger_mode_name(TriggerMode mode);
std::optional<TriggerMode> trigger_mode_named(const std::string& name);

struct TriggerRequest {
  TriggerMode mode = TriggerMode::off;
  quenda::TriggerCondition condition;  // level and hysteresis in the page's unit
};

// Where a frame's window lies: it ends before scan end; trigger, when it is placed on one.
struct FrameAnchor {
  std::uint64_t end = 0;
  std::optional<std::uint64_t> trigger;
};

class TriggerSearch {
 public:
  // Scans searched per frame at most (under the lock the card's reader takes to add a block,
  // a fraction of a millisecond): further back is passed over (the edge detector starts
  // again). A frame's share of new scans is far below it; a new request, window or run
  // looks back this far for its first trigger.
  static constexpr std::uint64_t kMostScansSearched = 1u << 18;

  void request(const TriggerRequest& request);
  const TriggerRequest& requested() const { return request_; }

  // Decides the next frame of a run (run: its id) over the history, for a window of
  // window_scans; auto_scans: how long auto waits for a trigger before it runs free. units
  // turn codes into the level's unit. nullopt: no frame now. resend: the page needs a frame
  // even if it has seen the trigger (its view changed).
  std::optional<FrameAnchor> next(const SampleHistory& history, const SampleUnits& units,
                                  std::uint32_t run, std::uint64_t window_scans,
                                  std::uint64_t auto_scans, bool resend);

  // For the page's status: "off", "waiting", "triggered", "free" (auto without a recent
  // trigger) or "stopped" (single, after its frame).
  const char* state() const { return state_; }
  std::uint64_t triggers_found() const { return found_; }

 private:
  void start_over(std::uint32_t run, std::uint64_t window_scans);
  void search(const SampleHistory& history, const SampleUnits& units, std::uint64_t pre,
              std::uint64_t post);

  TriggerRequest request_;
  quenda::EdgeDetector detector_{quenda::Slope::rising, 0, 0};
  bool fresh_ = true;  // a new request, run or window: the search starts over
  std::uint32_t run_ = 0;
  std::uint64_t window_scans_ = 0;
  std::uint64_t searched_ = 0;         // scans before this one have been through the detector
  std::optional<std::uint64_t> last_;  // the newest trigger whose window is complete
  std::optional<std::uint64_t> sent_;  // the trigger of the last frame sent
  bool single_done_ = false;
  std::uint64_t found_ = 0;
  const char* state_ = "off";
};

}  // namespace quenda_tool

#endif
