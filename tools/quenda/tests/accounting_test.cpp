// SPDX-License-Identifier: MIT
// The end-of-run account: blocks read plus blocks lost equal the blocks planned, also when
// the last gap runs past the planned end, and the CSV time column stays right after every
// gap. First from given positions, exactly; then on the simulated card, where a slow reader
// makes the gaps and the samples themselves say which scan each row holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "csv_table.h"
#include "reading/run_account.h"
#include "reading/run_span.h"
#include "tool_runner.h"

namespace quenda_tool_tests {
namespace {

using quenda_tool::RunAccount;
constexpr std::optional<std::uint64_t> kPastTheEnd;

struct AccountCase {
  const char* name;
  std::uint64_t planned;
  std::vector<std::uint64_t> made;  // the positions of the blocks read, until complete
  std::vector<std::optional<std::uint64_t>> positions;
  std::uint64_t read, lost;
};

TEST(RunAccount, ReadPlusLostIsThePlanWhereverTheGapsFall) {
  const AccountCase cases[] = {
      {"in order", 4, {0, 1, 2, 3}, {0, 1, 2, 3}, 4, 0},
      {"gap inside", 6, {0, 1, 4, 5}, {0, 1, 4, 5}, 4, 2},
      {"gap up to the last planned block", 5, {0, 4}, {0, 4}, 2, 3},
      {"last gap runs past the end", 3, {0, 10}, {0, kPastTheEnd}, 1, 2},
      {"last gap ends at the end", 5, {0, 1, 5}, {0, 1, kPastTheEnd}, 2, 3},
      {"the first block read is past the end", 3, {10}, {kPastTheEnd}, 0, 3},
      {"gap past the end across the wrap", 65537, {65530, 65539}, {65530, kPastTheEnd}, 1, 65536},
      {"a gap of more than 65536 inside the run",
       200000,
       {0, 70000, 199999},
       {0, 70000, 199999},
       3,
       199997},
      {"a gap of more than 65536 past the end",
       70000,
       {0, 1, 140000},
       {0, 1, kPastTheEnd},
       2,
       69998},
  };
  for (const AccountCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunAccount account(c.planned);
    std::vector<std::optional<std::uint64_t>> positions;
    for (std::uint64_t made : c.made) {
      ASSERT_FALSE(account.complete()) << "complete before block " << made;
      positions.push_back(account.take(made, true));
    }
    EXPECT_EQ(positions, c.positions);
    EXPECT_TRUE(account.complete());
    EXPECT_EQ(account.read(), c.read);
    EXPECT_EQ(account.lost(), c.lost);
    EXPECT_EQ(account.uncertain_gaps(), 0u);
    EXPECT_EQ(account.read() + account.lost(), c.planned);
  }
}

// A gap that could not be measured inside the run is counted, and the count lost is the least
// it can be; one whose least size already runs past the end leaves the count exact.
TEST(RunAccount, AGapNotMeasuredIsCountedUnlessItRunsPastTheEnd) {
  RunAccount inside(20'000'000);
  ASSERT_EQ(inside.take(0, true), 0u);
  EXPECT_EQ(inside.take(9'897'171, false), 9'897'171u);
  EXPECT_EQ(inside.uncertain_gaps(), 1u);
  EXPECT_EQ(inside.lost(), 9'897'170u);

  RunAccount past(1000);
  ASSERT_EQ(past.take(0, true), 0u);
  EXPECT_EQ(past.take(9'897'171, false), kPastTheEnd);
  EXPECT_TRUE(past.complete());
  EXPECT_EQ(past.uncertain_gaps(), 0u);
  EXPECT_EQ(past.lost(), 999u);
}

// What a span hands on: the positions of the scans kept and of the gaps marked.
struct KeptScans : quenda_tool::ScanSink {
  void begin(std::uint64_t) override {}
  void take(std::uint64_t first_scan, const std::uint8_t*, unsigned scans) override {
    for (unsigned k = 0; k < scans; ++k) positions.push_back(first_scan + k);
  }
  void uncertain_gap(std::uint64_t first_scan) override { marked.push_back(first_scan); }
  std::vector<std::uint64_t> positions, marked;
};

// A gap whose size could not be measured reaches the trigger twice, from the block loop's
// word on it and from the jump in positions of the block after it: it is counted once, in
// the account and in the capture, before the trigger and after it.
TEST(RunAccount, AGapNotMeasuredIsCountedOnceAroundATrigger) {
  quenda_tool::SpanSettings settings;
  settings.scans_per_block = 2;
  settings.samples = 8;  // 1 before the trigger, 7 from it on
  settings.trigger = quenda_tool::TriggerSetting{{0, quenda::Slope::rising, 2048, 0}, 1, 0};
  KeptScans sink;
  quenda_tool::RunSpan span(settings, sink);
  RunAccount account(0);
  const std::vector<std::uint8_t> low = {0, 0, 0, 0}, high = {0, 0x10, 0, 0x10},
                                  edge = {0, 0, 0, 0x10};
  // Blocks of 2 scans: 0 read; 1 to 3 lost, unmeasured (before the trigger); 4 has the edge;
  // 5 and 6 lost, unmeasured (inside the capture); 7 read; the capture ends at scan 15.
  const struct {
    std::uint64_t position;
    bool gap_exact;
    const std::vector<std::uint8_t>& samples;
  } reads[] = {{0, true, low}, {4, false, edge}, {7, false, high}, {8, true, high}};
  for (const auto& read : reads) {
    ASSERT_EQ(account.take(read.position, read.gap_exact), read.position);
    if (!read.gap_exact) span.uncertain_gap(read.position);
    span.take(read.position, read.samples.data());
  }
  EXPECT_EQ(account.lost(), 5u);
  EXPECT_EQ(account.uncertain_gaps(), 2u);
  const quenda::TriggeredCapture<std::uint8_t>& capture = *span.capture();
  ASSERT_TRUE(capture.complete());
  EXPECT_EQ(capture.trigger_index(), 9u);
  EXPECT_EQ(capture.lost_before(), 6u);  // scans 2 to 7, once, the least it can be
  EXPECT_FALSE(capture.lost_before_exact());
  EXPECT_EQ(capture.lost_after(), 4u);  // scans 10 to 13, once
  EXPECT_EQ(sink.positions, (std::vector<std::uint64_t>{8, 9, 14, 15}));
  // The gap before the trigger makes every kept position the least: said at the first.
  EXPECT_EQ(sink.marked, (std::vector<std::uint64_t>{8, 14}));
  EXPECT_EQ(span.uncertain_gaps_in_capture(), 1u);
}

// One channel at 1000 Hz in blocks of 10 scans, a block every 10 ms; the card holds one
// block and every read takes far longer than a block, so each read finds blocks lost before
// it. Channel 0 is a slow triangle: raw code 48 + 4 k at scan k of the run (k < 1000), so
// each row's samples name its scan, however the reads fell.
struct SlowRun {
  const char* name;
  const char* read_delay_ms;
  const char* blocks;
};

TEST(AcquireAccount, TheSummaryAddsUpAndEveryRowIsTimedByItsScan) {
  const SlowRun runs[] = {{"gaps inside the run", "50", "30"},
                          {"the last gap past the end", "100", "3"}};
  for (const SlowRun& run : runs) {
    SCOPED_TRACE(run.name);
    ScratchFolder folder;
    const std::string csv = folder.path("out.csv");
    ToolResult r = run_tool(
        {{"acquire", "-c", "1", "-r", "1000", "-s", "10", "-b", run.blocks, "--raw", "-o", csv},
         std::string("buffers=1,ch0=triangle:0.5:2000:2048,read_delay=") + run.read_delay_ms,
         {}});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::uint64_t planned = std::stoull(run.blocks);
    const std::uint64_t read = summary_number(r.err, "read"), lost = summary_number(r.err, "lost");
    EXPECT_EQ(read + lost, planned) << r.err;
    EXPECT_GT(lost, 0u) << r.err;
    CsvTable table = parse_csv(read_file(csv));
    EXPECT_TRUE(table.well_formed);
    ASSERT_EQ(table.rows.size(), read * 10) << r.err;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
      const double scan = (table.rows[i][1] - 48) / 4;
      ASSERT_EQ(scan, std::floor(scan)) << "row " << i << ": not a sample of the triangle";
      ASSERT_LT(scan, planned * 10) << "row " << i << ": a scan past the planned end";
      ASSERT_NEAR(table.rows[i][0], scan / 1000, 1e-9) << "row " << i << " holds scan " << scan;
    }
  }
}

}  // namespace
}  // namespace quenda_tool_tests
