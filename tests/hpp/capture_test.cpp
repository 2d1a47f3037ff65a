// SPDX-License-Identifier: MIT
// Card::acquire with a trigger on the simulated card's known signals: the card cases of
// tests/shared/trigger_cases.json (the Python package's tests run the same ones), each
// capture checked against the same samples acquired without a trigger; and, with a reader
// too slow for the card, a capture whose gaps are said and never filled in.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hpp/hpp_group.h"
#include "quenda.hpp"
#include "shared/shared_cases.h"

namespace {

using nlohmann::json;

quenda::AcquisitionSettings settings_of(const json& c) {
  quenda::AcquisitionSettings s;
  s.channels = c["channels"];
  s.per_channel_rate = 1000;
  s.scans = c["scans"];
  s.full_scale = c.value("full_scale", 0.0);
  return s;
}

quenda::TriggerSettings trigger_of(const json& c) {
  quenda::Parsed<quenda::TriggerCondition> condition =
      quenda::parse_trigger_condition(c["trigger"].get<std::string>());
  EXPECT_TRUE(condition) << condition.error;
  quenda::TriggerSettings t;
  t.condition = *condition.value;
  t.pretrigger = c["pretrigger"];
  t.samples = c["samples"];
  t.timeout_seconds = c.value("timeout", 0.0);
  return t;
}

// The first scans of a run without a trigger, in the run's unit, scan after scan.
std::vector<double> plain_values(quenda::Card& card, quenda::AcquisitionSettings s,
                                 std::uint64_t scans) {
  std::vector<double> values;
  quenda::Acquisition run = card.acquire(s);
  while (values.size() < scans * s.channels) {
    std::optional<quenda::Block> block = run.wait(std::chrono::seconds(10));
    if (!block) throw std::runtime_error("no block");
    if (block->lost() != 0) throw std::runtime_error("the reference run lost blocks");
    for (std::uint32_t k = 0; k < block->scans(); ++k) {
      for (std::uint16_t ch = 0; ch < s.channels; ++ch) values.push_back(block->value(k, ch));
    }
  }
  return values;
}

class CaptureTest : public quenda_hpp_test::GroupTest {
 protected:
  CaptureTest() : GroupTest("captures") {}
};

TEST_F(CaptureTest, EveryCardCaseOfTheSharedTable) {
  // Held here: a loop over a member of the returned table would outlive the table.
  const json table = quenda_shared::read_cases("trigger_cases.json");
  quenda::Card card;
  for (const json& c : table["card_captures"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const quenda::AcquisitionSettings s = settings_of(c);
    const quenda::TriggerSettings t = trigger_of(c);
    if (c.contains("seen")) {
      try {
        card.acquire(s, t);
        ADD_FAILURE() << "the trigger fired";
      } catch (const quenda::TriggerTimeout& e) {
        EXPECT_EQ(e.seen(), c["seen"].get<std::uint64_t>());
        EXPECT_EQ(std::string(e.what()),
                  "the trigger (ch5 rising through 3000 code, hysteresis 0 code) did not fire "
                  "within 0.5 s of card time (500 samples per channel seen)");
      }
      continue;
    }
    const quenda::Capture got = card.acquire(s, t);
    ASSERT_EQ(got.scans(), t.samples);
    ASSERT_EQ(got.samples.size(), t.samples * s.channels);
    EXPECT_EQ(got.trigger_row, t.pretrigger);
    if (!c["index"].is_null()) {
      EXPECT_EQ(got.trigger_index, c["index"].get<std::uint64_t>());
    }
    EXPECT_DOUBLE_EQ(got.trigger_time, got.trigger_index / 1000.0);
    EXPECT_EQ(got.lost_before + got.lost_after, 0u);
    EXPECT_TRUE(got.lost_exact);
    EXPECT_EQ(got.info.unit, s.full_scale > 0 ? "V" : "code");
    for (std::size_t k = 0; k < got.scans(); ++k) {
      ASSERT_EQ(got.positions[k], got.trigger_index - t.pretrigger + k) << "row " << k;
    }

    // The card's own samples at those positions, from a run without a trigger.
    const std::vector<double> plain = plain_values(card, s, got.trigger_index + t.samples);
    const std::uint64_t first = got.trigger_index - t.pretrigger;
    for (std::size_t k = 0; k < got.scans(); ++k) {
      for (std::uint16_t ch = 0; ch < s.channels; ++ch) {
        ASSERT_EQ(got.value(k, ch), plain[(first + k) * s.channels + ch]) << "row " << k;
      }
    }
    // The trigger's sample is past the level on its slope, and no sample since the signal
    // was last beyond the hysteresis on the other side is.
    const unsigned ch = t.condition.channel;
    const bool rising = t.condition.slope == quenda::Slope::rising;
    const double level = t.condition.level;
    auto at = [&](std::uint64_t position) { return plain[position * s.channels + ch]; };
    auto past = [&](double v) { return rising ? v >= level : v <= level; };
    auto armed = [&](double v) { return rising ? v < level : v > level; };
    EXPECT_TRUE(past(at(got.trigger_index)));
    std::uint64_t k = got.trigger_index;
    while (k > 0 && !armed(at(k - 1))) {
      --k;
      EXPECT_FALSE(past(at(k))) << "an earlier armed sample past the level: " << k;
    }
    EXPECT_GT(k, 0u) << "nothing armed the trigger";
  }
}

TEST_F(CaptureTest, RefusesWhatCannotBeCaptured) {
  quenda::Card card;
  quenda::AcquisitionSettings s;
  s.channels = 2;
  s.per_channel_rate = 1000;
  struct Refused {
    quenda::TriggerSettings trigger;
    const char* message;
  };
  const Refused cases[] = {
      {{{2, quenda::Slope::rising, 2048, 0}, 0, 10, 0},
       "trigger.condition.channel: 2 is not scanned; give 0 to 1"},
      {{{1, quenda::Slope::rising, 2048, 0}, 10, 10, 0},
       "trigger.samples: 10 leaves no sample for the trigger; give more than pretrigger (10)"},
      {{{1, quenda::Slope::rising, 2048, 0}, 9, 10, -1},
       "trigger.timeout_seconds: give 0 (no limit) or the seconds to wait"},
      {{{1, quenda::Slope::rising, 2048, -0.5}, 0, 10, 0},
       "trigger.condition: the level must be a number and the hysteresis 0 or more"},
      {{{0, quenda::Slope::rising, 2048, 0}, 67108865, 67108866, 0},
       "trigger.pretrigger: 67108865 scans do not fit the 256 MiB kept for them; give at most "
       "67108864"},
  };
  for (const Refused& c : cases) {
    try {
      card.acquire(s, c.trigger);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const quenda::InvalidArgument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // The near miss of each: the largest pretrigger, and the last channel, are taken.
  const quenda::Capture got = card.acquire(s, {{1, quenda::Slope::rising, 2048, 0}, 9, 10, 0});
  EXPECT_EQ(got.scans(), 10u);
}

// A reader slower than the card (buffers=4, read_delay=20 at ten times the real pace): blocks
// are lost around the trigger. The capture still holds only the card's samples, each at the
// position it says (ch1's square wave tells the position from the value), its gaps counted.
class SlowCaptureTest : public quenda_hpp_test::GroupTest {
 protected:
  SlowCaptureTest() : GroupTest("slow_reader") {}
};

TEST_F(SlowCaptureTest, GapsAroundTheTriggerAreSaidNotFilled) {
  quenda::Card card;
  quenda::AcquisitionSettings s;
  s.channels = 2;
  s.per_channel_rate = 1000;
  s.scans = 64;
  const quenda::Capture got = card.acquire(s, {{1, quenda::Slope::rising, 2048, 0}, 30, 2000, 0});
  EXPECT_GT(got.lost_after, 0u) << "the reader kept up: no gap to see";
  EXPECT_EQ(got.scans() + got.lost_after, 2000u);
  EXPECT_EQ(got.trigger_row, 30u);
  ASSERT_GT(got.scans(), 30u);
  EXPECT_EQ(got.positions[30], got.trigger_index);
  EXPECT_EQ(got.trigger_index % 200, 0u) << "the square wave rises every 200 scans";
  std::uint64_t jumps = 0;
  for (std::size_t k = 0; k < got.scans(); ++k) {
    if (k > 0) {
      ASSERT_GT(got.positions[k], got.positions[k - 1]);
      jumps += got.positions[k] - got.positions[k - 1] - 1;
    }
    if (k <= 30) {
      ASSERT_EQ(got.positions[k], got.trigger_index - 30 + k) << "pre-trigger row " << k;
    }
    const bool high = got.positions[k] % 200 < 100;
    ASSERT_EQ(got(k, 1), high ? 3048 : 1048) << "row " << k << " at " << got.positions[k];
  }
  EXPECT_EQ(jumps + (got.trigger_index + 2000 - 30 - 1 - got.positions.back()), got.lost_after);
  EXPECT_TRUE(got.lost_before_exact) << "every gap of a read of 20 ms is measured";
}

// Reads longer than the 16-bit wrap of the blocks' sequence numbers: the gap before the block
// that holds the trigger cannot be measured, so the count lost while waiting and the trigger's
// place in the run are the least they can be. The square wave rises in every block.
class LongReadCaptureTest : public quenda_hpp_test::GroupTest {
 protected:
  LongReadCaptureTest() : GroupTest("long_reads") {
    settings.channels = 1;
    settings.per_channel_rate = 100000;
    settings.scans = 5;
    settings.calibrated = false;
  }
  quenda::Card card;
  quenda::AcquisitionSettings settings;
};

TEST_F(LongReadCaptureTest, TheCountLostWhileWaitingIsTheLeast) {
  const quenda::Capture got =
      card.acquire(settings, {{0, quenda::Slope::rising, 2048, 0}, 0, 1, 0});
  EXPECT_FALSE(got.lost_before_exact);
  // It fires in the first block read, after the lost ones (0 of them, at the least, may be).
  EXPECT_GT(got.trigger_index, got.lost_before);
  EXPECT_LT(got.trigger_index - got.lost_before, 5u);
  EXPECT_TRUE(got.lost_exact) << "no gap inside a capture of one sample";
  ASSERT_EQ(got.scans(), 1u);
  EXPECT_EQ(got.positions[0], got.trigger_index);
  EXPECT_EQ(got(0, 0), 3048);
}

TEST_F(LongReadCaptureTest, ATimeOutSaysTheSamplesSeenAsTheLeast) {
  try {  // a level above every code: it never fires
    card.acquire(settings, {{0, quenda::Slope::rising, 5000, 0}, 0, 1, 0.1});
    ADD_FAILURE() << "the trigger fired";
  } catch (const quenda::TriggerTimeout& e) {
    const std::string expected =
        "(at least " + std::to_string(e.seen()) + " samples per channel seen)";
    EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    EXPECT_GE(e.seen(), 10000u);
  }
}

}  // namespace
