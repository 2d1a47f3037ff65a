// SPDX-License-Identifier: MIT
// The history's summaries against a brute-force count over the same samples, and the frame
// plan and encoding built on them.
#include "scope/sample_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "scope/frame_encoder.h"

namespace quenda_tool {
namespace {

constexpr unsigned kChannels = 3;

// A history fed with random codes, some scans missing, and what it was fed.
struct FedHistory {
  SampleHistory history{kChannels, 1};          // 32768 scans: the feed below wraps it three times
  std::vector<std::array<int, kChannels>> fed;  // -1: missing

  FedHistory() {
    std::mt19937 random(7);
    std::vector<std::uint8_t> block;
    while (fed.size() < 100000) {
      const unsigned scans = 1 + random() % 700;
      if (random() % 9 == 0) {
        history.add_missing(scans);
        for (unsigned k = 0; k < scans; ++k) fed.push_back({-1, -1, -1});
        continue;
      }
      block.assign(2u * scans * kChannels, 0);
      for (unsigned k = 0; k < scans; ++k) {
        std::array<int, kChannels> scan{};
        for (unsigned c = 0; c < kChannels; ++c) {
          scan[c] = static_cast<int>(random() % 4096);
          block[2 * (k * kChannels + c)] = static_cast<std::uint8_t>(scan[c]);
          block[2 * (k * kChannels + c) + 1] = static_cast<std::uint8_t>(scan[c] >> 8);
        }
        fed.push_back(scan);
      }
      history.add_scans(block.data(), scans);
    }
  }

  SampleAggregate brute(unsigned channel, std::uint64_t from, std::uint64_t to) const {
    SampleAggregate a;
    for (std::uint64_t i = std::max(from, history.begin());
         i < std::min<std::uint64_t>(to, fed.size()); ++i) {
      if (fed[i][channel] >= 0) a.add(static_cast<std::uint16_t>(fed[i][channel]));
    }
    return a;
  }
};

TEST(SampleHistory, SummariesOfAnyRangeMatchTheSamples) {
  FedHistory f;
  const std::uint64_t end = f.history.end();
  const std::uint64_t begin = f.history.begin();
  ASSERT_EQ(end, f.fed.size());
  ASSERT_EQ(end - begin, f.history.capacity());
  struct Range {
    const char* what;
    std::uint64_t from, to;
  };
  const Range ranges[] = {
      {"one scan", end - 1, end},
      {"a few ragged scans", begin + 3, begin + 13},
      {"aligned to a summary of 8", begin + 64, begin + 128},
      {"across every level", begin + 5, end - 3},
      {"all that is held", begin, end},
      {"starting before what is held", 0, begin + 1000},
      {"ending past the newest scan", end - 100, end + 100},
      {"wholly before what is held", 0, begin},
      {"empty", begin + 10, begin + 10},
  };
  std::mt19937 random(3);
  std::vector<Range> all(std::begin(ranges), std::end(ranges));
  for (int i = 0; i < 200; ++i) {
    std::uint64_t a = begin + random() % (end - begin), b = begin + random() % (end - begin);
    all.push_back({"random", std::min(a, b), std::max(a, b) + 1});
  }
  for (const Range& r : all) {
    for (unsigned c = 0; c < kChannels; ++c) {
      SampleAggregate got = f.history.aggregate(c, r.from, r.to);
      SampleAggregate want = f.brute(c, r.from, r.to);
      ASSERT_EQ(got.count, want.count) << r.what << " [" << r.from << ", " << r.to << ") ch" << c;
      ASSERT_EQ(got.sum, want.sum) << r.what;
      ASSERT_EQ(got.sum_of_squares, want.sum_of_squares) << r.what;
      if (want.count > 0) {
        ASSERT_EQ(got.min, want.min) << r.what;
        ASSERT_EQ(got.max, want.max) << r.what;
      }
    }
  }
}

TEST(SampleHistory, AGapLongerThanTheHistoryLeavesNothingHeld) {
  SampleHistory history(1, 1);
  const std::uint8_t code[2] = {0x10, 0x00};
  for (int i = 0; i < 40000; ++i) history.add_scans(code, 1);
  history.add_missing(history.capacity() + 5);
  EXPECT_EQ(history.aggregate(0, 0, history.end()).count, 0u);
  history.add_scans(code, 1);
  SampleAggregate last = history.aggregate(0, 0, history.end());
  EXPECT_EQ(last.count, 1u);
  EXPECT_EQ(last.min, 16);
}

TEST(FramePlan, RawPointsWhenZoomedInAndAlignedColumnsOtherwise) {
  struct Case {
    const char* what;
    std::uint64_t end;
    double rate, window;
    unsigned width;
    FrameKind kind;
    std::uint64_t first, points, scans_per_column;
  };
  const Case cases[] = {
      {"a short window: every scan", 10000, 1000, 0.5, 800, FrameKind::kRaw, 9500, 500, 1},
      {"two scans per column still raw", 10000, 1000, 1.6, 800, FrameKind::kRaw, 8400, 1600, 1},
      {"the run younger than the window", 300, 1000, 1, 800, FrameKind::kRaw, 0, 300, 1},
      // 10000 scans over 800 columns: 13 per column, columns 7692..7692+769 cover 90000..
      {"an envelope", 100000, 1000, 10, 800, FrameKind::kEnvelope, 6923, 770, 13},
      {"an envelope of a young run", 5000, 1000, 10, 800, FrameKind::kEnvelope, 0, 385, 13},
  };
  for (const Case& c : cases) {
    FramePlan plan = plan_frame(c.end, 1 << 20, c.rate, {c.width, c.window}, 1);
    EXPECT_EQ(plan.kind, c.kind) << c.what;
    EXPECT_EQ(plan.first_point, c.first) << c.what;
    EXPECT_EQ(plan.points, c.points) << c.what;
    EXPECT_EQ(plan.scans_per_column, c.scans_per_column) << c.what;
    if (plan.kind == FrameKind::kEnvelope) {
      // The columns cover the window and end with the newest scan.
      EXPECT_LE(plan.first_point * plan.scans_per_column, plan.window_first) << c.what;
      EXPECT_GE((plan.first_point + plan.points) * plan.scans_per_column, plan.end) << c.what;
      EXPECT_LT((plan.first_point + plan.points - 1) * plan.scans_per_column, plan.end) << c.what;
    }
  }
}

// On a trigger the columns start at the trigger's scan, wherever it falls; the detail scans
// are the window's newest, a power of two, fewer per channel the more channels there are.
TEST(FramePlan, ATriggeredEnvelopeHasAColumnStartingAtTheTrigger) {
  for (const std::uint64_t trigger : {95000u, 95001u, 95012u}) {
    const FramePlan plan = plan_frame(trigger + 5000, 1 << 20, 1000, {800, 10}, 4, trigger);
    ASSERT_EQ(plan.kind, FrameKind::kEnvelope);
    ASSERT_EQ(plan.scans_per_column, 13u);
    EXPECT_EQ(plan.column_origin, trigger % 13);
    const std::uint64_t trigger_column = (trigger - plan.column_origin) / 13;
    ASSERT_GE(trigger_column, plan.first_point);
    EXPECT_EQ(plan.column_origin + trigger_column * 13, trigger) << trigger;
    EXPECT_LE(plan.column_origin + plan.first_point * 13, plan.window_first) << trigger;
    EXPECT_EQ(plan.detail_scans, 8192u) << "10000 scans of 4 channels: 2^13 of each";
  }
  EXPECT_EQ(plan_frame(100000, 1 << 20, 1000, {800, 10}, 32).detail_scans, 4096u);
  EXPECT_EQ(plan_frame(100000, 1 << 20, 100000, {800, 10}, 1).detail_scans, kDetailScansPerChannel);
  EXPECT_EQ(plan_frame(1, 1 << 20, 1000, {800, 10}, 1).detail_scans, 0u);
  EXPECT_FALSE(plan_frame(100000, 1 << 20, 1000, {800, 10}, 1).trigger);
}

std::uint16_t word(const std::vector<std::uint8_t>& frame, std::size_t at) {
  return static_cast<std::uint16_t>(frame[at] | (frame[at + 1] << 8));
}

TEST(FrameEncoder, AnEnvelopeHoldsEachColumnsExtremesAndMarksMissingScans) {
  // Channel 0 is a square wave of period 100 scans (1000 / 3000); channel 1 is held at 1234.
  SampleHistory history(2, 1);
  std::vector<std::uint8_t> scan(4);
  for (int i = 0; i < 4000; ++i) {
    const std::uint16_t square = (i / 50) % 2 == 0 ? 3000 : 1000;
    scan = {static_cast<std::uint8_t>(square), static_cast<std::uint8_t>(square >> 8), 0xD2, 0x04};
    history.add_scans(scan.data(), 1);
  }
  history.add_missing(1000);  // the newest 1000 scans were lost
  FramePlan plan = plan_frame(history.end(), history.capacity(), 1000, {100, 5}, 2);
  ASSERT_EQ(plan.kind, FrameKind::kEnvelope);
  ASSERT_EQ(plan.scans_per_column, 50u);
  std::vector<std::uint8_t> frame(frame_bytes(plan, 2));
  encode_frame_header(plan, 2, {1, 9, 1000, 5}, frame);
  for (unsigned c = 0; c < 2; ++c) encode_frame_channel(history, c, 2, plan, frame);

  EXPECT_EQ(word(frame, 0) | (word(frame, 2) << 16), kFrameMagic);
  EXPECT_EQ(word(frame, 6), 2);
  double end_time;
  std::memcpy(&end_time, frame.data() + 40, 8);
  EXPECT_DOUBLE_EQ(end_time, 5.0);
  const std::size_t points_at = kFrameHeaderBytes + 2 * 32;
  const std::size_t n = plan.points;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t first_scan = (plan.first_point + i) * 50;
    const bool lost = first_scan >= 4000;
    const std::uint16_t level = (first_scan / 50) % 2 == 0 ? 3000 : 1000;
    EXPECT_EQ(word(frame, points_at + 2 * i), lost ? kNoSample : level) << "column " << i;
    EXPECT_EQ(word(frame, points_at + 2 * (n + i)), lost ? kNoSample : level) << "column " << i;
    EXPECT_EQ(word(frame, points_at + 4 * n + 2 * i), lost ? kNoSample : 1234) << "column " << i;
  }
  double dc_mean;
  std::memcpy(&dc_mean, frame.data() + kFrameHeaderBytes + 32 + 16, 8);
  EXPECT_DOUBLE_EQ(dc_mean, 1234.0);
  // The detail: the window's newest 4096 scans of each channel, the lost ones marked.
  ASSERT_EQ(plan.detail_scans, 4096u);
  EXPECT_EQ(word(frame, 64), 4096);
  const std::size_t detail_at = points_at + 2 * 2 * 2 * n;
  ASSERT_EQ(frame.size(), detail_at + 2 * 2 * 4096);
  for (std::size_t i = 0; i < 4096; ++i) {
    const std::uint64_t scan = plan.end - 4096 + i;
    const std::uint16_t level = (scan / 50) % 2 == 0 ? 3000 : 1000;
    ASSERT_EQ(word(frame, detail_at + 2 * i), scan >= 4000 ? kNoSample : level) << scan;
    ASSERT_EQ(word(frame, detail_at + 2 * (4096 + i)), scan >= 4000 ? kNoSample : 1234) << scan;
  }
}

// Frame after frame as the run grows (past the history's capacity, with gaps), the columns a
// page's cache holds give exactly the frame computed afresh.
TEST(FrameEncoder, CachedColumnsGiveTheFrameComputedAfresh) {
  SampleHistory history(2, 1);
  ColumnCache cache;
  std::mt19937 random(11);
  std::vector<std::uint8_t> block;
  for (int step = 0; step < 60; ++step) {
    if (step % 13 == 5) {
      history.add_missing(300);
    } else {
      const unsigned scans = 500 + random() % 1500;
      block.resize(4u * scans);
      for (auto& b : block) b = static_cast<std::uint8_t>(random() & 0x0F);
      history.add_scans(block.data(), scans);
    }
    const FramePlan plan = plan_frame(history.end(), history.capacity(), 1000, {300, 20}, 2);
    ASSERT_EQ(plan.kind, FrameKind::kEnvelope);
    std::vector<std::uint8_t> fresh(frame_bytes(plan, 2)), cached(frame_bytes(plan, 2));
    cache.prepare(1, plan, 2);
    for (unsigned c = 0; c < 2; ++c) {
      encode_frame_channel(history, c, 2, plan, fresh);
      encode_frame_channel(history, c, 2, plan, cached, &cache);
    }
    ASSERT_EQ(fresh, cached) << "step " << step << ", " << history.end() << " scans";
  }
}

}  // namespace
}  // namespace quenda_tool
