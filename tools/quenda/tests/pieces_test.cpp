// SPDX-License-Identifier: MIT
// The acquisition's pieces on their own: block sequence numbers, the output formats, the
// statistics and the plot's envelope.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "output/buffered_output.h"
#include "output/sample_writers.h"
#include "output/waveform_envelope.h"
#include "reading/block_loop.h"
#include "reading/channel_statistics.h"
#include "support/error_codes.h"
#include "support/saturated_time.h"
#include "support/wide_math.h"
#include "tool_runner.h"

namespace quenda_tool_tests {
namespace {

using namespace quenda_tool;

std::vector<std::uint8_t> words(std::initializer_list<std::uint16_t> values) {
  std::vector<std::uint8_t> bytes;
  for (std::uint16_t v : values) {
    bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return bytes;
}

TEST(PassOnSchedule, KeepsEveryGapOfAStreamWithinAQuarterSecond) {
  // The loop's idle calls come at most kLongestIdleGap apart, at any phase: whatever their
  // pattern, a stream is passed on at least four times a second.
  using std::chrono::milliseconds;
  const auto start = std::chrono::steady_clock::time_point{};
  for (milliseconds step : {milliseconds(1), milliseconds(37), kLongestIdleGap}) {
    PassOnSchedule schedule(start);
    auto last = start;
    for (auto now = start; now < start + std::chrono::seconds(10); now += step) {
      if (!schedule.due(now)) continue;
      EXPECT_LE(now - last, kLongestStreamGap) << step.count() << " ms steps";
      last = now;
    }
    EXPECT_GT(last, start + std::chrono::seconds(9)) << step.count() << " ms steps";
  }
  EXPECT_LE(kLongestStreamGap, milliseconds(250));
}

// One scan every 100000 s in blocks of 31000 scans: a block takes a century, and three of
// them in nanoseconds overflow 64 bits. The stall limit must stay a long time, not wrap to a
// negative one that gives up at once.
TEST(LoopSettings, TheStallLimitOfTheSlowestBlocksStaysLong) {
  for (unsigned scans : {31000u, 65535u}) {
    const BlockLoopSettings settings = loop_settings(1, scans, 1, 1e-5);
    EXPECT_GT(settings.stall_limit, std::chrono::hours(24 * 365 * 100)) << scans << " scans";
  }
  EXPECT_EQ(loop_settings(1, 100, 1, 1000).stall_limit, std::chrono::seconds(5));
}

TEST(SaturatedDuration, HeldToTheClocksRange) {
  using std::chrono::steady_clock;
  const auto most = steady_clock::duration::max() / 2;
  EXPECT_EQ(saturated_duration(1e300), most);
  EXPECT_EQ(saturated_duration(9.3e9), most);  // 295 years of nanoseconds
  EXPECT_EQ(saturated_duration(std::nan("")), most);
  EXPECT_EQ(saturated_duration(-1), steady_clock::duration::zero());
  EXPECT_EQ(saturated_duration(1.5), std::chrono::milliseconds(1500));
  // What the callers add it to stays in range.
  EXPECT_GT(steady_clock::now() + saturated_duration(1e300), steady_clock::now());
}

TEST(SampleWriters, CsvRowsCarryTimeFromTheRateAndOneColumnPerChannel) {
  ScratchFolder folder;
  std::string path = folder.path("out.csv");
  {
    BufferedOutput out(path);
    out.begin();
    CsvWriter csv(out, 2, 250.0);
    auto block = words({0, 4095, 65535, 7});
    csv.write_block(0, block.data(), 2);
    csv.write_block(1000, block.data(), 1);
    out.close();
  }
  EXPECT_EQ(read_file(path),
            "time_s,ch0_code,ch1_code\n"
            "0,0,4095\n"
            "0.004,65535,7\n"
            "4,0,4095\n");
}

TEST(SampleWriters, CsvVoltsOfAnySizeAreWholeNumbersInTheirColumn) {
  // A full scale code a millionth of a code above the zero code: 1e12 V per code at
  // --full-scale 1e6, so the codes far from zero are beyond fixed notation's room.
  const SampleUnits units(1e6, 1, 2048, 2048.000001);
  const std::vector<std::uint16_t> codes{0, 2048, 2049, 4095, 65535};
  ScratchFolder folder;
  std::string path = folder.path("out.csv");
  {
    BufferedOutput out(path);
    out.begin();
    CsvWriter csv(out, static_cast<unsigned>(codes.size()), 1.0, units);
    auto block = words({0, 2048, 2049, 4095, 65535});
    csv.write_block(0, block.data(), 1);
    out.close();
  }
  std::vector<std::string> lines = split_lines(read_file(path));
  ASSERT_EQ(lines.size(), 2u) << read_file(path);
  std::string row = lines[1] + ",";
  std::size_t at = row.find(',') + 1;  // after the time
  for (std::uint16_t code : codes) {
    std::size_t end = row.find(',', at);
    ASSERT_NE(end, std::string::npos) << row;
    const std::string text = row.substr(at, end - at);
    char* used = nullptr;
    const double value = std::strtod(text.c_str(), &used);
    EXPECT_EQ(used, text.c_str() + text.size()) << "not a whole number: " << text;
    const double expected = units.value(code);
    EXPECT_LE(std::fabs(value - expected), 1e-6 * std::fabs(expected) + 1e-6) << text;
    at = end + 1;
  }
  EXPECT_EQ(at, row.size()) << row;
}

TEST(SampleWriters, BinaryIsTheInterleavedWordsLittleEndian) {
  ScratchFolder folder;
  std::string path = folder.path("out.bin");
  {
    RecordLayout scans_of_three;
    scans_of_three.record_bytes = 6;
    BufferedOutput out(path, scans_of_three);
    out.begin();
    BinaryWriter bin(out, 3);
    auto block = words({1, 0x0203, 0xFFFF, 4, 5, 6});
    bin.write_block(0, block.data(), 2);
    out.close();
  }
  EXPECT_EQ(read_file(path), std::string("\x01\x00\x03\x02\xFF\xFF\x04\x00\x05\x00\x06\x00", 12));
}

TEST(SampleWriters, UnwritableOutputIsReported) {
  BufferedOutput full("/dev/full");
  full.begin();
  full.append("x");
  OutputResult result = full.close();
  EXPECT_EQ(result.error, ENOSPC);
  EXPECT_EQ(result.records, 0u);
  EXPECT_TRUE(full.stopped());
  EXPECT_THROW(BufferedOutput("/nonexistent-folder/out.csv"), ToolFailure);
}

TEST(ChannelStatistics, MinMaxMeanAndRmsAboutTheMeanPerChannel) {
  ChannelStatistics statistics(2);
  auto block = words({3, 100, 4, 200, 0, 300});
  statistics.add_block(block.data(), 3);
  const quenda::Units codes;
  const quenda::ChannelStatistics first = quenda::channel_statistics(statistics.sums(0), codes);
  const quenda::ChannelStatistics second = quenda::channel_statistics(statistics.sums(1), codes);
  EXPECT_EQ(first.count, 3u);
  EXPECT_EQ(first.min, 0);
  EXPECT_EQ(first.max, 4);
  EXPECT_EQ(first.peak_to_peak, 4);
  EXPECT_DOUBLE_EQ(first.mean, 7.0 / 3);
  EXPECT_DOUBLE_EQ(first.ac_rms, std::sqrt(26.0) / 3);  // 25/3 - (7/3)^2 = 26/9
  EXPECT_EQ(second.min, 100);
  EXPECT_EQ(second.max, 300);
  EXPECT_DOUBLE_EQ(second.mean, 200);
  EXPECT_NEAR(second.ac_rms, std::sqrt(20000.0 / 3), 1e-9);
  // In volts (10 V at x1, gain x2): the mean from the zero code, the spreads scaled only.
  const quenda::Units volts{10, 2, 2048, 4095};
  const quenda::ChannelStatistics v = quenda::channel_statistics(statistics.sums(1), volts);
  EXPECT_DOUBLE_EQ(v.mean, (200 - 2048) * 10.0 / (2047 * 2));
  EXPECT_DOUBLE_EQ(v.peak_to_peak, 200 * 10.0 / (2047 * 2));
  EXPECT_NEAR(v.ac_rms, std::sqrt(20000.0 / 3) * 10.0 / (2047 * 2), 1e-12);
}

// The 32-bit Windows build divides the 128-bit product without a 128-bit type: the same
// quotients as the 128-bit arithmetic, where the product overflows 64 bits too.
TEST(WideMath, PortableMulDivMatchesTheWideProduct) {
  struct Case {
    std::uint64_t a, b, d;
  };
  const Case cases[] = {
      {0, 5, 3},
      {7, 3, 2},
      {999, (std::uint64_t{1} << 57) + 12345, 1000},
      {(std::uint64_t{1} << 57) - 1, 1000, (std::uint64_t{1} << 57) + 1},
      {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}},
      {0xFFFFFFFF12345678, 0x87654321, 0x100000001},
  };
  for (const Case& c : cases) {
    const auto wide = static_cast<std::uint64_t>(static_cast<unsigned __int128>(c.a) * c.b / c.d);
    EXPECT_EQ(mul_div_floor_portable(c.a, c.b, c.d), wide) << c.a << " x " << c.b << " / " << c.d;
  }
}

TEST(WaveformEnvelope, GrowsForARunWithoutAPlannedEnd) {
  // A first span of 1000 scans, then a block at scan 5000: the span doubles to 8000 and the
  // early columns fold into the wider ones, keeping their extremes.
  GrowingEnvelope growing(1, 1000);
  auto early = words({10, 30, 20});
  growing.add_block(0, early.data(), 3);
  auto late = words({7, 4000});
  growing.add_block(5000, late.data(), 2);
  const WaveformEnvelope& e = growing.envelope();
  EXPECT_EQ(e.planned_scans(), 8000u);
  ASSERT_EQ(e.columns().size(), WaveformEnvelope::kColumns);
  EXPECT_TRUE(e.columns()[0].filled);
  EXPECT_EQ(e.columns()[0].min[0], 10);
  EXPECT_EQ(e.columns()[0].max[0], 30);
  const WaveformEnvelope::Column& at_5000 = e.columns()[5000 * 1000 / 8000];
  EXPECT_TRUE(at_5000.filled);
  EXPECT_EQ(at_5000.min[0], 7);
  EXPECT_EQ(at_5000.max[0], 4000);
  std::size_t filled = 0;
  for (const WaveformEnvelope::Column& c : e.columns()) filled += c.filled;
  EXPECT_EQ(filled, 2u);
}

TEST(WaveformEnvelope, KeepsEachColumnsExtremesInFixedColumns) {
  // 3000 planned scans over 1000 columns: three scans per column.
  WaveformEnvelope envelope(1, 3000);
  ASSERT_EQ(envelope.columns().size(), WaveformEnvelope::kColumns);
  auto block = words({10, 30, 20, 5, 6, 7});
  envelope.add_block(0, block.data(), 6);
  const auto& columns = envelope.columns();
  EXPECT_TRUE(columns[0].filled);
  EXPECT_EQ(columns[0].min[0], 10);
  EXPECT_EQ(columns[0].max[0], 30);
  EXPECT_EQ(columns[1].first_scan, 3u);
  EXPECT_EQ(columns[1].min[0], 5);
  EXPECT_EQ(columns[1].max[0], 7);
  EXPECT_FALSE(columns[2].filled);  // an early stop leaves the rest empty
  // A run so long that scan x columns does not fit 64 bits still finds its columns.
  const std::uint64_t huge = std::uint64_t{1} << 56;
  WaveformEnvelope long_run(1, huge);
  long_run.add_block(huge - 3, block.data(), 3);
  EXPECT_TRUE(long_run.columns().back().filled);
  EXPECT_EQ(long_run.columns().back().max[0], 30);
  EXPECT_GE(long_run.columns()[999].first_scan, huge / 1000 * 999);
  EXPECT_LT(long_run.columns()[999].first_scan, huge);
  // Short runs get one column per scan.
  WaveformEnvelope small(2, 4);
  EXPECT_EQ(small.columns().size(), 4u);
  EXPECT_EQ(small.columns()[3].first_scan, 3u);
}

// Blocks of any size, crossing column boundaries and the planned end, give each column and
// each channel what a scan-by-scan pass over the same samples gives.
TEST(WaveformEnvelope, BlocksOfAnySizeAgreeWithAScanByScanPass) {
  constexpr unsigned kChannels = 3;
  constexpr std::uint64_t kPlanned = 2777;  // not a multiple of the 1000 columns
  auto code = [](std::uint64_t scan, unsigned c) {
    return static_cast<std::uint16_t>((scan * 2654435761u + c * 977) % 4096);
  };
  WaveformEnvelope envelope(kChannels, kPlanned);
  ChannelStatistics statistics(kChannels);
  std::vector<std::uint16_t> low(1000 * kChannels, 0xFFFF), high(1000 * kChannels, 0);
  std::vector<bool> filled(1000, false);
  std::uint64_t scan = 0;
  const unsigned sizes[] = {1, 2, 7, 333, 5, 1000, 64};
  for (unsigned b = 0; scan < kPlanned + 100; ++b) {
    const unsigned scans = sizes[b % 7];
    std::vector<std::uint8_t> block;
    for (std::uint64_t k = 0; k < scans; ++k) {
      for (unsigned c = 0; c < kChannels; ++c) {
        const std::uint16_t v = code(scan + k, c);
        block.push_back(static_cast<std::uint8_t>(v & 0xFF));
        block.push_back(static_cast<std::uint8_t>(v >> 8));
        if (scan + k >= kPlanned) continue;
        const std::size_t column = (scan + k) * 1000 / kPlanned;
        filled[column] = true;
        low[column * kChannels + c] = std::min(low[column * kChannels + c], v);
        high[column * kChannels + c] = std::max(high[column * kChannels + c], v);
      }
    }
    envelope.add_block(scan, block.data(), scans);
    statistics.add_block(block.data(), scans);
    scan += scans;
  }
  for (std::size_t column = 0; column < 1000; ++column) {
    ASSERT_EQ(envelope.columns()[column].filled, filled[column]) << column;
    for (unsigned c = 0; c < kChannels; ++c) {
      ASSERT_EQ(envelope.columns()[column].min[c], low[column * kChannels + c]) << column;
      ASSERT_EQ(envelope.columns()[column].max[c], high[column * kChannels + c]) << column;
    }
  }
  for (unsigned c = 0; c < kChannels; ++c) {
    std::uint16_t min = 0xFFFF, max = 0;
    double sum = 0, squares = 0;
    for (std::uint64_t s = 0; s < scan; ++s) {
      const std::uint16_t v = code(s, c);
      min = std::min(min, v);
      max = std::max(max, v);
      sum += v;
      squares += static_cast<double>(v) * v;
    }
    const quenda::CodeSums& summary = statistics.sums(c);
    EXPECT_EQ(summary.count, scan);
    EXPECT_EQ(summary.min, min);
    EXPECT_EQ(summary.max, max);
    EXPECT_DOUBLE_EQ(summary.sum, sum);
    EXPECT_DOUBLE_EQ(summary.sum_of_squares, squares);
  }
}

}  // namespace
}  // namespace quenda_tool_tests
