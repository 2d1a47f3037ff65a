// SPDX-License-Identifier: MIT
// The live view's trigger over a growing sample history: where each frame is placed, and
// when none is due, in every mode.
#include "scope/trigger_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scope/sample_history.h"

namespace quenda_tool {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::uint64_t kPeriod = 100;  // scans per period of channel 0's sine
constexpr std::uint64_t kWindow = 250;  // scans per frame's window
constexpr std::uint64_t kAutoScans = 400;

// Channel 0: a sine of 100 scans' period about 2048 (amplitude 1000); channel 1: DC 1000.
class Signals {
 public:
  explicit Signals(SampleHistory& history) : history_(history) {}
  void add(std::uint64_t scans) {
    std::vector<std::uint8_t> block(4 * scans);
    for (std::uint64_t i = 0; i < scans; ++i, ++next_) {
      const double phase = 2 * kPi * static_cast<double>(next_ % kPeriod) / kPeriod;
      const auto code = static_cast<std::uint16_t>(std::lround(2048 + 1000 * std::sin(phase)));
      block[4 * i] = static_cast<std::uint8_t>(code);
      block[4 * i + 1] = static_cast<std::uint8_t>(code >> 8);
      block[4 * i + 2] = 1000 & 0xFF;
      block[4 * i + 3] = 1000 >> 8;
    }
    history_.add_scans(block.data(), static_cast<unsigned>(scans));
  }
  void lose(std::uint64_t scans) {
    history_.add_missing(scans);
    next_ += scans;
  }

 private:
  SampleHistory& history_;
  std::uint64_t next_ = 0;
};

TriggerRequest request(TriggerMode mode, unsigned channel = 0, double level = 2048) {
  TriggerRequest r;
  r.mode = mode;
  r.condition = {channel, quenda::Slope::rising, level, 20};
  return r;
}

struct Fixture {
  SampleHistory history{2, 1};
  Signals signals{history};
  TriggerSearch search;
  const SampleUnits codes{};

  std::optional<FrameAnchor> next(bool resend = false) {
    return search.next(history, codes, 1, kWindow, kAutoScans, resend);
  }
};

// Normal: each frame is placed on the newest rising crossing of the level whose window is
// complete, the trigger at the window's middle: the first sample at or above the level, the
// one before it below. Successive frames are whole periods apart, so the samples drawn are
// the same; no new trigger, no frame.
TEST(TriggerSearch, NormalPlacesEachFrameOnTheNewestCompleteTrigger) {
  Fixture f;
  f.search.request(request(TriggerMode::normal));
  f.signals.add(1000);
  std::optional<FrameAnchor> first = f.next();
  ASSERT_TRUE(first && first->trigger);
  const std::uint64_t t = *first->trigger;
  EXPECT_EQ(first->end, t - kWindow / 2 + kWindow);
  EXPECT_LE(first->end, f.history.end()) << "the whole window is held";
  EXPECT_GT(first->end + kPeriod, f.history.end()) << "the newest complete trigger";
  EXPECT_GE(f.history.sample(0, t), 2048);
  EXPECT_LT(f.history.sample(0, t - 1), 2048);
  EXPECT_STREQ(f.search.state(), "triggered");

  EXPECT_FALSE(f.next()) << "no new trigger, no frame";
  std::optional<FrameAnchor> again = f.next(true);
  ASSERT_TRUE(again && again->trigger) << "a new view gets the trigger again";
  EXPECT_EQ(*again->trigger, t);

  f.signals.add(330);
  std::optional<FrameAnchor> later = f.next();
  ASSERT_TRUE(later && later->trigger);
  EXPECT_EQ((*later->trigger - t) % kPeriod, 0u);
  EXPECT_GT(*later->trigger, t);
  for (std::uint64_t i = 0; i < kWindow; ++i) {
    ASSERT_EQ(f.history.sample(0, *later->trigger - kWindow / 2 + i),
              f.history.sample(0, t - kWindow / 2 + i))
        << "scan " << i << " of the window";
  }
}

// A level the signal never reaches, or a channel the run does not scan: normal waits (no
// frame), auto runs free on the newest scans once no trigger came for its time.
TEST(TriggerSearch, WithoutATriggerNormalWaitsAndAutoRunsFree) {
  const struct {
    const char* what;
    TriggerRequest asked;
  } cases[] = {{"a level above the sine", request(TriggerMode::normal, 0, 3100)},
               {"a DC channel", request(TriggerMode::normal, 1, 2048)},
               {"a channel not scanned", request(TriggerMode::normal, 5, 2048)}};
  for (const auto& c : cases) {
    Fixture normal;
    normal.search.request(c.asked);
    normal.signals.add(2000);
    EXPECT_FALSE(normal.next()) << c.what;
    EXPECT_STREQ(normal.search.state(), "waiting") << c.what;

    Fixture automatic;
    TriggerRequest asked = c.asked;
    asked.mode = TriggerMode::automatic;
    automatic.search.request(asked);
    automatic.signals.add(2000);
    std::optional<FrameAnchor> free = automatic.next();
    ASSERT_TRUE(free) << c.what;
    EXPECT_FALSE(free->trigger) << c.what;
    EXPECT_EQ(free->end, automatic.history.end()) << c.what;
    EXPECT_STREQ(automatic.search.state(), "free") << c.what;
  }
  // While triggers come, auto is placed on them like normal.
  Fixture f;
  f.search.request(request(TriggerMode::automatic));
  f.signals.add(2000);
  std::optional<FrameAnchor> placed = f.next();
  ASSERT_TRUE(placed && placed->trigger);
}

// Single: one frame, on a trigger after the request; then none, new triggers or not, until
// the page asks again.
TEST(TriggerSearch, SingleGivesOneFrameForATriggerAfterTheRequest) {
  Fixture f;
  f.signals.add(1000);
  f.search.request(request(TriggerMode::single));
  EXPECT_FALSE(f.next()) << "the triggers before the request do not count";
  EXPECT_STREQ(f.search.state(), "waiting");
  f.signals.add(400);
  std::optional<FrameAnchor> one = f.next();
  ASSERT_TRUE(one && one->trigger);
  EXPECT_GE(*one->trigger, 1000u);
  f.signals.add(1000);
  EXPECT_FALSE(f.next());
  EXPECT_STREQ(f.search.state(), "stopped");
  std::optional<FrameAnchor> shown_again = f.next(true);
  ASSERT_TRUE(shown_again && shown_again->trigger) << "a new view shows the same frame";
  EXPECT_EQ(*shown_again->trigger, *one->trigger);
  f.search.request(request(TriggerMode::single));
  EXPECT_FALSE(f.next()) << "armed again: waits for the next trigger";
  f.signals.add(400);
  std::optional<FrameAnchor> two = f.next();
  ASSERT_TRUE(two && two->trigger);
  EXPECT_GT(*two->trigger, *one->trigger);
}

// Lost scans arm the edge again: a rising level seen across a gap is no trigger, and no
// trigger is placed with its window's first half before the history.
TEST(TriggerSearch, LostScansAreNotBridged) {
  Fixture f;
  f.search.request(request(TriggerMode::normal));
  // Up to just below the level, then lost scans, then the sine resumes above it.
  f.signals.add(kPeriod - 2);  // ends just before a rising crossing
  f.signals.lose(10);
  f.signals.add(kWindow);
  std::optional<FrameAnchor> placed = f.next();
  if (placed) {
    ASSERT_TRUE(placed->trigger);
    EXPECT_GT(*placed->trigger, kPeriod + 10) << "not the crossing across the gap";
  }
  unsigned placed_after = 0;
  for (std::uint64_t s = 0; s < 20; ++s) {
    f.signals.add(37);
    std::optional<FrameAnchor> a = f.next();
    if (!a) continue;
    ++placed_after;
    ASSERT_TRUE(a->trigger);
    EXPECT_GE(*a->trigger, kWindow / 2);
    EXPECT_TRUE(f.history.present(*a->trigger));
    EXPECT_TRUE(f.history.present(*a->trigger - 1)) << "the sample before the trigger was read";
  }
  EXPECT_GE(placed_after, 5u) << "the triggers after the gap are found";
}

TEST(TriggerSearch, ModesByName) {
  for (TriggerMode m :
       {TriggerMode::off, TriggerMode::automatic, TriggerMode::normal, TriggerMode::single}) {
    EXPECT_EQ(trigger_mode_named(trigger_mode_name(m)), m);
  }
  for (const char* near : {"Normal", "norma", "normall", "automatic", "", " off"}) {
    EXPECT_FALSE(trigger_mode_named(near)) << near;
  }
}

}  // namespace
}  // namespace quenda_tool
