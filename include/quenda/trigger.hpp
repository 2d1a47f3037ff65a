// SPDX-License-Identifier: MIT
// The software trigger every front end uses: an edge, rising or falling, through a level on
// one channel, with hysteresis, and the capture around it (samples before the trigger, kept
// in a bounded ring, and a length after it). Header-only, standard C++17. The Python
// package follows the same rules; both are checked against tests/shared/trigger_cases.json.
//
// The rules:
//  - Rising: the trigger arms when a sample is below level - hysteresis, and fires on the
//    first armed sample at or above the level. Falling: arms above level + hysteresis, fires
//    at or below the level. So the first sample of a run never fires (nothing was before it),
//    and noise smaller than the hysteresis does not fire it again and again.
//  - The trigger fires only once the samples before it cover the pre-trigger length without
//    a gap: a capture always holds its whole pre-trigger length, contiguous, and an edge
//    that comes sooner (at the start, or just after lost blocks) is passed over.
//  - Lost blocks before the trigger start the history and the arming over: nothing in the
//    gap is guessed. Lost blocks after it leave a gap in the capture (its positions show
//    it) and are counted; they are never filled in.
//  - A gap whose size could not be measured (quenda/block_sequence.hpp) counts as the least it
//    can be: before the trigger it starts the history and the arming over like any gap, and
//    the count lost while waiting, the trigger's index and every position of the capture
//    are then the least they can be (lost_before_exact() false); inside the capture the
//    caller is told, since the positions after it are the least they can be. A gap after
//    the trigger leaves the count lost while waiting exact.
//  - The trigger's index is the position of its sample in the run (scans counted from the
//    start, lost ones included), so its time is index / per-channel rate.
//  - A time-out is card time: the trigger gives up once it has passed
//    trigger_timeout_scans() positions without firing.
#ifndef QUENDA_TRIGGER_HPP
#define QUENDA_TRIGGER_HPP

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quenda/channel_list.hpp"
#include "quenda/parsed.hpp"
#include "quenda/quantity.hpp"

namespace quenda {

enum class Slope { rising, falling };

inline const char* slope_name(Slope s) {
  return s == Slope::rising ? "rising" : "falling";
}

// A trigger as asked: the card channel, the slope, and level and hysteresis in the run's
// unit (codes, or volts when the run is in volts).
struct TriggerCondition {
  unsigned channel = 0;
  Slope slope = Slope::rising;
  double level = 0;
  double hysteresis = 0;
};

// "ch0:rising:2.5" or "ch0:falling:2.5:0.1" (the last field the hysteresis, 0 when left
// out); "0:rising:2048" names the channel by its number alone. Level and hysteresis are
// decimal numbers with an optional SI prefix ("250m"); the level may be negative.
inline Parsed<TriggerCondition> parse_trigger_condition(std::string_view text) {
  const std::string shown(text);
  auto refuse = [&](const std::string& why) {
    return Parsed<TriggerCondition>::fail(
        shown + ": " + why +
        "; give CHANNEL:SLOPE:LEVEL[:HYSTERESIS], such as ch0:rising:2.5 or ch3:falling:1.2:0.05");
  };
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t colon = text.find(':', start);
    fields.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (fields.size() < 3 || fields.size() > 4) return refuse("three or four fields are needed");
  TriggerCondition condition;
  std::string_view channel = fields[0];
  if (channel.substr(0, 2) == "ch") channel.remove_prefix(2);
  if (!detail::channel_number(channel, condition.channel) || condition.channel > 65534) {
    return refuse("\"" + std::string(fields[0]) + "\" is not a channel (ch0, ch1, ...)");
  }
  if (fields[1] == "rising") {
    condition.slope = Slope::rising;
  } else if (fields[1] == "falling") {
    condition.slope = Slope::falling;
  } else {
    return refuse("\"" + std::string(fields[1]) + "\" is not a slope (rising or falling)");
  }
  Parsed<double> level = parse_quantity(fields[2], Quantity::value, true);
  if (!level) return refuse("\"" + std::string(fields[2]) + "\" is not a level");
  condition.level = *level.value;
  if (fields.size() == 4) {
    Parsed<double> h = parse_quantity(fields[3], Quantity::value);
    if (!h) {
      return refuse("\"" + std::string(fields[3]) + "\" is not a hysteresis (0 or more)");
    }
    condition.hysteresis = *h.value;
  }
  return Parsed<TriggerCondition>::ok(condition);
}

// The most memory a pre-trigger ring may take, its scans of every scanned channel.
inline constexpr std::uint64_t kMostPretriggerBytes = std::uint64_t{256} << 20;

// The scans per channel that a time-out of seconds of card time is at per_channel_rate:
// rounded up, so that the trigger waits at least that long; 0 (no time-out) for 0 seconds.
inline std::uint64_t trigger_timeout_scans(double seconds, double per_channel_rate) {
  if (!(seconds > 0) || !(per_channel_rate > 0)) return 0;
  const double scans = std::ceil(seconds * per_channel_rate - 1e-9);
  return scans >= 1e18 ? std::uint64_t{1000000000000000000} : static_cast<std::uint64_t>(scans);
}

// The edge detector, one sample at a time.
class EdgeDetector {
 public:
  EdgeDetector(Slope slope, double level, double hysteresis)
      : slope_(slope), level_(level), hysteresis_(hysteresis) {}

  // Whether sample x is the trigger's sample (an armed edge through the level).
  bool step(double x) noexcept {
    if (slope_ == Slope::rising) {
      if (armed_ && x >= level_) return fire();
      if (x < level_ - hysteresis_) armed_ = true;
    } else {
      if (armed_ && x <= level_) return fire();
      if (x > level_ + hysteresis_) armed_ = true;
    }
    return false;
  }
  // Forget the past (after a gap): the next edge needs arming again.
  void reset() noexcept { armed_ = false; }

 private:
  bool fire() noexcept {
    armed_ = false;
    return true;
  }
  Slope slope_;
  double level_;
  double hysteresis_;
  bool armed_ = false;
};

// The capture around one trigger. Sample is the element of the caller's scans (uint16_t
// codes, or the bytes of little-endian words), stride the elements of one scan. It keeps at
// most pre scans (the ring) while it waits, then hands on the pre scans and the post scans
// from the trigger's sample on, in order, with their positions in the run.
template <class Sample>
class TriggeredCapture {
 public:
  // post >= 1: the trigger's own sample is the first of the post scans.
  TriggeredCapture(EdgeDetector detector, std::size_t stride, std::uint64_t pre, std::uint64_t post)
      : detector_(detector), stride_(stride), pre_(pre), post_(std::max<std::uint64_t>(post, 1)) {
    ring_.resize(static_cast<std::size_t>(pre_) * stride_);
  }

  // Takes count scans at run position first (positions only grow; a jump is a gap of lost
  // scans). value(scan) gives the trigger channel's value of a scan; emit(position, scans,
  // n) receives n consecutive scans starting at that run position.
  template <class Value, class Emit>
  void feed(std::uint64_t first, const Sample* scans, std::uint64_t count, Value&& value,
            Emit&& emit) {
    if (complete() || count == 0) return;
    if (first < next_) {  // already seen: only the rest is new
      const std::uint64_t seen = std::min(count, next_ - first);
      scans += seen * stride_;
      count -= seen;
      first += seen;
      if (count == 0) return;
    }
    if (first > next_) skip(first - next_);
    if (complete()) return;
    std::uint64_t start = 0;
    if (!fired_) {
      std::uint64_t i = 0;
      for (; i < count; ++i) {
        const bool edge = detector_.step(value(scans + i * stride_));
        if (edge && history_ + i >= pre_) break;
      }
      if (i == count) {
        keep_history(scans, count);
        next_ = first + count;
        return;
      }
      fired_ = true;
      trigger_ = first + i;
      emit_history(scans, i, emit);
      start = i;
    }
    const std::uint64_t end = trigger_ + post_;
    const std::uint64_t n = std::min(count, end - first) - start;
    if (n > 0) emit(first + start, scans + start * stride_, n);
    emitted_ += n;
    next_ = first + count;
  }

  // Scans lost (a gap in the positions) when no block follows them.
  void skip(std::uint64_t lost) {
    if (!fired_) {
      lost_before_ += lost;
      history_ = 0;
      detector_.reset();
    } else if (next_ < trigger_ + post_) {
      lost_after_ += std::min(lost, trigger_ + post_ - next_);
    }
    next_ += lost;
  }

  // The block at position first follows a gap whose size could not be measured (its
  // positions are the least they can be). Before the trigger, the history and the arming
  // start over, as after any gap; returns whether the gap lies inside the capture's span,
  // where the caller marks it.
  bool uncertain_gap(std::uint64_t first) {
    if (!fired_) {
      if (first >= next_) skip(first - next_);
      history_ = 0;
      detector_.reset();
      lost_before_exact_ = false;
      return false;
    }
    return first < trigger_ + post_;
  }

  // Whether the trigger gave up: timeout_scans positions passed (0: never) without it firing.
  bool timed_out(std::uint64_t timeout_scans) const noexcept {
    return !fired_ && timeout_scans > 0 && next_ >= timeout_scans;
  }

  bool fired() const noexcept { return fired_; }
  // The trigger sample's position in the run (valid once fired).
  std::uint64_t trigger_index() const noexcept { return trigger_; }
  // Every scan of the capture's span has passed (handed on or lost).
  bool complete() const noexcept { return fired_ && next_ >= trigger_ + post_; }
  // Positions passed so far (scans taken and lost).
  std::uint64_t positions() const noexcept { return next_; }
  std::uint64_t pre() const noexcept { return pre_; }
  std::uint64_t post() const noexcept { return post_; }
  // Scans lost while waiting (the history started over after them).
  std::uint64_t lost_before() const noexcept { return lost_before_; }
  // False once a gap before the trigger could not be measured: lost_before(), the trigger's
  // index and the capture's positions are then the least they can be.
  bool lost_before_exact() const noexcept { return lost_before_exact_; }
  // Scans of the capture's span after the trigger that were lost.
  std::uint64_t lost_after() const noexcept { return lost_after_; }
  // Scans handed on: pre + post - lost_after once complete.
  std::uint64_t emitted() const noexcept { return emitted_; }

 private:
  // Keeps the newest pre scans of the history, the block's last ones after the ring's.
  void keep_history(const Sample* scans, std::uint64_t count) {
    history_ += count;
    if (pre_ == 0) return;
    const std::uint64_t keep = std::min(count, pre_);
    const Sample* from = scans + (count - keep) * stride_;
    for (std::uint64_t k = 0; k < keep; ++k) {
      std::copy_n(from + k * stride_, stride_, ring_.data() + write_ * stride_);
      write_ = (write_ + 1) % pre_;
    }
  }

  // Hands on the pre scans before scan i of this block: the ring's newest ones, then the
  // block's own.
  template <class Emit>
  void emit_history(const Sample* scans, std::uint64_t i, Emit& emit) {
    const std::uint64_t from_block = std::min(i, pre_);
    std::uint64_t from_ring = pre_ - from_block;
    std::uint64_t position = trigger_ - pre_;
    std::uint64_t slot = (write_ + pre_ - from_ring) % std::max<std::uint64_t>(pre_, 1);
    while (from_ring > 0) {
      const std::uint64_t run = std::min(from_ring, pre_ - slot);
      emit(position, ring_.data() + slot * stride_, run);
      position += run;
      from_ring -= run;
      slot = 0;
    }
    if (from_block > 0) emit(position, scans + (i - from_block) * stride_, from_block);
    emitted_ += pre_;
  }

  EdgeDetector detector_;
  std::size_t stride_;
  std::uint64_t pre_;
  std::uint64_t post_;
  std::vector<Sample> ring_;
  std::uint64_t write_ = 0;    // the ring's next slot
  std::uint64_t history_ = 0;  // contiguous scans seen since the start or the last gap
  std::uint64_t next_ = 0;     // the position expected next
  bool fired_ = false;
  std::uint64_t trigger_ = 0;
  std::uint64_t lost_before_ = 0;
  bool lost_before_exact_ = true;
  std::uint64_t lost_after_ = 0;
  std::uint64_t emitted_ = 0;
};

}  // namespace quenda

#endif
