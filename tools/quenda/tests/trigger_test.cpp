// SPDX-License-Identifier: MIT
// quenda acquire --trigger on the simulated card's known signals: a capture is the card's own
// samples around the edge (checked against the same run without a trigger, the signals
// being the same every run), its index is in the summary and the metadata, and a trigger
// that never fires ends at its time-out with exit status 3.
#include <gtest/gtest.h>

#include <regex>

#include "csv_table.h"
#include "output/metadata_fields.h"
#include "output/run_metadata.h"
#include "tool_runner.h"

namespace quenda_tool_tests {
namespace {

// 1000 Hz per channel: ch0 a 10 Hz sine of amplitude
// 1800 about 2048, ch1 a 5 Hz square (high in the first half of its period).
const std::vector<std::string> kAtOneKilohertz{"acquire", "--per-channel-rate", "1k"};

struct TriggerCase {
  const char* name;
  std::vector<std::string> args;  // after kAtOneKilohertz
  std::uint64_t pretrigger;
  std::uint64_t samples;
  std::int64_t index;  // the trigger's exact index in the run, or -1 where the signal decides
  double level;
  bool rising;
  double hysteresis;
};

void PrintTo(const TriggerCase& c, std::ostream* os) {
  *os << c.name;
}

CsvTable acquire_csv(const ScratchFolder& folder, const std::vector<std::string>& args,
                     const std::string& sim, ToolResult& r) {
  const std::string csv = folder.path("run.csv");
  r = run_tool({with_args(with_args(kAtOneKilohertz, args), {"-o", csv}), sim, {}});
  return parse_csv(read_file(csv));
}

// The comment line that starts with "# key: ".
std::string comment(const CsvTable& table, const std::string& key) {
  for (const std::string& line : table.comments) {
    if (line.rfind("# " + key + ": ", 0) == 0) return line;
  }
  return {};
}

class Trigger : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(Trigger, KeepsTheCardsSamplesAroundTheEdge) {
  const TriggerCase& c = GetParam();
  ScratchFolder folder;
  ToolResult r;
  const std::string sim = "pace=fast:20";
  CsvTable capture = acquire_csv(folder, c.args, sim, r);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_TRUE(capture.well_formed);
  ASSERT_EQ(capture.rows.size(), c.samples);

  // The trigger's index and time, from the summary and the metadata alike.
  std::smatch m;
  const std::regex fired(R"(fired at sample (\d+) of the run \(([0-9.e-]+) s\), row (\d+))");
  ASSERT_TRUE(std::regex_search(r.err, m, fired)) << r.err;
  const std::uint64_t index = std::stoull(m[1]);
  EXPECT_EQ(std::stoull(m[3]), c.pretrigger);
  EXPECT_NEAR(std::stod(m[2]), index / 1000.0, 1e-9);
  const std::string trigger_line = comment(capture, "trigger");
  EXPECT_NE(trigger_line.find(m[0].str()), std::string::npos) << trigger_line;
  if (c.index >= 0) {
    EXPECT_EQ(index, static_cast<std::uint64_t>(c.index));
  }
  EXPECT_NEAR(capture.rows[c.pretrigger][0], index / 1000.0, 1e-9);

  // The rows are the card's samples at those positions: the same run without a trigger.
  std::vector<std::string> plain_args;
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    const std::string& a = c.args[i];
    if (a == "--trigger" || a == "--pretrigger" || a == "--samples") {
      ++i;
      continue;
    }
    plain_args.push_back(a);
  }
  plain_args.push_back("--samples");
  plain_args.push_back(std::to_string(index + c.samples));
  ToolResult plain;
  CsvTable reference = acquire_csv(folder, plain_args, sim, plain);
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  const std::uint64_t first = index - c.pretrigger;
  ASSERT_GE(reference.rows.size(), first + c.samples);
  for (std::size_t i = 0; i < c.samples; ++i) {
    ASSERT_EQ(capture.rows[i], reference.rows[first + i]) << "row " << i;
  }

  // The trigger's row is at or past the level on its slope, the first since the signal was
  // beyond the hysteresis on the other side.
  const std::size_t column = capture.columns.size() - 1;
  auto past = [&](double v) { return c.rising ? v >= c.level : v <= c.level; };
  auto armed = [&](double v) {
    return c.rising ? v < c.level - c.hysteresis : v > c.level + c.hysteresis;
  };
  const std::vector<std::vector<double>>& rows = reference.rows;
  EXPECT_TRUE(past(rows[index][column])) << rows[index][column];
  std::size_t k = index;
  while (k > 0 && !armed(rows[k - 1][column])) {
    --k;
    EXPECT_FALSE(past(rows[k][column])) << "an earlier armed sample past the level: " << k;
  }
  EXPECT_GT(k, 0u) << "nothing armed the trigger";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Trigger,
    ::testing::Values(
        TriggerCase{"SineRisingInVolts",
                    {"-c", "1", "-s", "100", "--trigger", "ch0:rising:2.5", "--pretrigger", "100",
                     "--samples", "1000", "--full-scale", "10"},
                    100,
                    1000,
                    -1,
                    2.5,
                    true,
                    0},
        // The sine is at 2048 on every hundredth sample, from below: the edge opens a block.
        TriggerCase{"AcrossABlockBoundary",
                    {"-c", "1", "-s", "50", "--trigger", "ch0:rising:2048", "--pretrigger", "30",
                     "--samples", "60"},
                    30,
                    60,
                    100,
                    2048,
                    true,
                    0},
        TriggerCase{"PretriggerLongerThanABlock",
                    {"-c", "1", "-s", "20", "--trigger", "ch0:rising:2048", "--pretrigger", "70",
                     "--samples", "90"},
                    70,
                    90,
                    100,
                    2048,
                    true,
                    0},
        TriggerCase{"FallingEdge",
                    {"-c", "1", "-s", "100", "--trigger", "ch0:falling:1000", "--pretrigger", "10",
                     "--samples", "50"},
                    10,
                    50,
                    -1,
                    1000,
                    false,
                    0},
        // The square wave of ch1 (scanned as the second channel): low from sample 100 on,
        // high again from 200.
        TriggerCase{"SquareFallingExact",
                    {"-c", "1-1", "-s", "64", "--trigger", "ch1:falling:2048", "--samples", "10"},
                    0,
                    10,
                    100,
                    2048,
                    false,
                    0},
        TriggerCase{"SquareRisingExact",
                    {"-c", "0-1", "-s", "64", "--trigger", "ch1:rising:2048", "--pretrigger", "150",
                     "--samples", "160"},
                    150,
                    160,
                    200,
                    2048,
                    true,
                    0},
        TriggerCase{"SquarePretriggerWaitsForTheNextEdge",
                    {"-c", "0-1", "-s", "64", "--trigger", "ch1:rising:2048", "--pretrigger", "250",
                     "--samples", "260"},
                    250,
                    260,
                    400,
                    2048,
                    true,
                    0},
        // ch3: noise of +-100 codes about 2048; with hysteresis it fires only after a dip
        // below 1978.
        TriggerCase{"NoiseWithHysteresis",
                    {"-c", "3-3", "-s", "100", "--trigger", "ch3:rising:2048:70", "--pretrigger",
                     "20", "--samples", "40"},
                    20,
                    40,
                    -1,
                    2048,
                    true,
                    70}),
    [](const ::testing::TestParamInfo<TriggerCase>& info) { return info.param.name; });

TEST(Trigger, DoneWhenTheTriggersRowIsTheFirstAtTheLevel) {
  // The example of the manual: 1000 rows, row 100 the trigger, the metadata says so.
  ScratchFolder folder;
  ToolResult r;
  CsvTable t = acquire_csv(folder,
                           {"-c", "4", "-s", "100", "--trigger", "ch0:rising:2.5", "--pretrigger",
                            "100", "--samples", "1000", "--full-scale", "10"},
                           "pace=fast:20", r);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(t.rows.size(), 1000u);
  EXPECT_EQ(t.columns, (std::vector<std::string>{"time_s", "ch0_V", "ch1_V", "ch2_V", "ch3_V"}));
  EXPECT_GE(t.rows[100][1], 2.5);
  EXPECT_LT(t.rows[99][1], 2.5);
  EXPECT_NE(comment(t, "trigger").find("row 100 of the samples"), std::string::npos)
      << comment(t, "trigger");
}

TEST(Trigger, NeverFiringOnDcEndsAtItsTimeoutWithStatus3) {
  ScratchFolder folder;
  ToolResult r;
  CsvTable t = acquire_csv(folder,
                           {"-c", "1", "-s", "100", "--trigger", "ch0:rising:3000", "--samples",
                            "100", "--trigger-timeout", "500ms"},
                           "pace=fast:20,ch0=dc:0:0:2048", r);
  EXPECT_EQ(r.exit_status, 3) << r.err;
  EXPECT_NE(r.err.find("\nquenda: ch0 rising through 3000 code, hysteresis 0 code: did not fire "
                       "within 0.5 s\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("(500 samples per channel seen)"), std::string::npos) << r.err;
  EXPECT_EQ(t.rows.size(), 0u);
  EXPECT_EQ(t.columns, (std::vector<std::string>{"time_s", "ch0_code"}));
  EXPECT_NE(comment(t, "trigger").find("did not fire within 0.5 s"), std::string::npos);
}

// The count lost while waiting, in the words of the summary and the CSV and as the fields
// of the other formats: "at least" once a gap before the trigger could not be measured (the
// trigger's place in the run then the least too), never for an exact count.
TEST(Trigger, LostWhileWaitingIsTheLeastOnlyAfterAGapNotMeasured) {
  const struct {
    const char* name;
    std::uint64_t lost;
    bool exact;
    const char* text;  // after "ch0 rising through 2048 code, hysteresis 0 code: fired at "
  } cases[] = {
      {"nothing lost", 0, true,
       "sample 800 of the run (0.8 s), row 10 of the samples; 10 samples before it"},
      {"lost and measured", 300, true,
       "sample 800 of the run (0.8 s), row 10 of the samples; 10 samples before it; 300 samples "
       "lost while waiting (the history started over)"},
      {"lost, a gap not measured", 300, false,
       "sample at least 800 of the run (at least 0.8 s), row 10 of the samples; 10 samples before "
       "it; at least 300 samples lost while waiting (the history started over; a gap was too long "
       "to measure)"},
      {"none counted, a gap not measured", 0, false,
       "sample at least 800 of the run (at least 0.8 s), row 10 of the samples; 10 samples before "
       "it; at least 0 samples lost while waiting (the history started over; a gap was too long "
       "to measure)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quenda_tool::RunMetadata metadata;
    metadata.trigger.emplace();
    quenda_tool::TriggerFacts& t = *metadata.trigger;
    t.asked = "ch0 rising through 2048 code, hysteresis 0 code";
    t.fired = true;
    t.index = 800;
    t.time_s = 0.8;
    t.pretrigger = 10;
    t.lost_before = c.lost;
    t.lost_before_exact = c.exact;
    const std::string text = t.asked + ": fired at " + c.text;
    EXPECT_EQ(quenda_tool::trigger_outcome_text(t), text);
    EXPECT_NE(quenda_tool::csv_comment_lines(metadata).find("\n# trigger: " + text + "\n"),
              std::string::npos);
    std::int64_t lost = -1, exact = -1;
    for (const quenda_tool::MetadataField& field : quenda_tool::metadata_fields(metadata)) {
      if (field.key == "trigger_lost_before") lost = std::get<std::int64_t>(field.value);
      if (field.key == "trigger_lost_before_exact") exact = std::get<std::int64_t>(field.value);
    }
    EXPECT_EQ(lost, static_cast<std::int64_t>(c.lost));
    EXPECT_EQ(exact, c.exact ? 1 : 0);
  }
}

// End to end on the simulated card, where every read finds blocks lost before it. ch0 is a
// square wave of four scans (two high, two low), so every block holds a rising edge and the
// trigger fires in the first block read. Reads of 3.5 s at 100 kHz per channel in blocks of
// 5 scans last longer than 65536 blocks: the gap before the first block cannot be measured.
// Reads of 50 ms at 1 kHz in blocks of 10 lose a few blocks each, measured exactly.
const std::vector<std::string> kLongReadsRun{"acquire", "-c", "1", "-r", "100000", "-s", "5"};
const char* const kLongReadsCard = "buffers=4,ch0=square:25000:1000:2048,read_delay=3500";

TEST(Trigger, AcquireSaysAtLeastOnlyWhenTheGapBeforeTheTriggerWasNotMeasured) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* sim;
    bool exact;
    std::uint64_t scans;  // per block
  } runs[] = {
      {"a gap too long to measure", kLongReadsRun, kLongReadsCard, false, 5},
      {"measured gaps",
       {"acquire", "-c", "1", "-r", "1000", "-s", "10"},
       "buffers=1,ch0=square:250:1000:2048,read_delay=50",
       true,
       10},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    ScratchFolder folder;
    const std::string csv = folder.path("run.csv");
    ToolResult r = run_tool({with_args(run.args, {"--raw", "--trigger", "ch0:rising:2048",
                                                  "--samples", "1", "-o", csv}),
                             run.sim,
                             {}});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // The row's time is the least it can be: the CSV says so in a line before it.
    std::string text = read_file(csv);
    const std::size_t note = text.find("\n# lost blocks:");
    EXPECT_EQ(note != std::string::npos, !run.exact) << text;
    if (note != std::string::npos) text.erase(note + 1, text.find('\n', note + 1) - note);
    const CsvTable table = parse_csv(text);
    ASSERT_TRUE(table.well_formed) << text;
    ASSERT_EQ(table.rows.size(), 1u);
    std::smatch m;
    const std::regex said(
        R"(fired at sample (at least )?(\d+) of the run \((at least )?[0-9.e-]+ s\).*; )"
        R"((at least )?(\d+) samples lost while waiting \(the history started over)"
        R"((; a gap was too long to measure)?\))");
    ASSERT_TRUE(std::regex_search(r.err, m, said)) << r.err;
    for (int least : {1, 3, 4, 6}) EXPECT_EQ(m[least].matched, !run.exact) << least << r.err;
    // The trigger fires in the first block read, after the lost ones (every read loses some;
    // where not measured the count may even be 0 at the least).
    const std::uint64_t index = std::stoull(m[2]), lost = std::stoull(m[5]);
    EXPECT_TRUE(run.exact ? lost > 0 : true) << r.err;
    EXPECT_GT(index, lost) << r.err;
    EXPECT_LT(index - lost, run.scans) << r.err;
    const std::string trigger_line = comment(table, "trigger");
    EXPECT_NE(trigger_line.find(m[0].str()), std::string::npos) << trigger_line;
    EXPECT_EQ(trigger_line.find("at least") == std::string::npos, run.exact) << trigger_line;
  }
}

// The near miss of NeverFiringOnDcEndsAtItsTimeoutWithStatus3: after a gap that could not be
// measured (reads longer than the wrap, as above), the samples seen are the least.
TEST(Trigger, ATimeOutAfterAGapNotMeasuredSaysTheSamplesSeenAsTheLeast) {
  ScratchFolder folder;
  ToolResult r = run_tool(
      {with_args(kLongReadsRun, {"--raw", "--trigger", "ch0:rising:5000", "--samples", "1",
                                 "--trigger-timeout", "100ms", "-o", folder.path("run.csv")}),
       kLongReadsCard,
       {}});
  EXPECT_EQ(r.exit_status, 3) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(\(at least \d+ samples per channel seen\))")))
      << r.err;
}

// Channel lists, SI prefixes, --samples and --duration against the columns and rows they
// give and the summary's word on the length.
struct LengthCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> columns;
  std::size_t rows;
  double step;          // seconds between rows
  std::string summary;  // a line of the summary
};

void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << c.name;
}

class Lengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(Lengths, GiveTheirColumnsAndRows) {
  const LengthCase& c = GetParam();
  ScratchFolder folder;
  const std::string csv = folder.path("out.csv");
  ToolResult r =
      run_tool({with_args(with_args({"acquire"}, c.args), {"-o", csv}), "pace=fast:20", {}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  CsvTable t = parse_csv(read_file(csv));
  EXPECT_EQ(t.columns, c.columns);
  ASSERT_EQ(t.rows.size(), c.rows);
  EXPECT_NEAR(t.rows.back()[0], (c.rows - 1) * c.step, 1e-9);
  EXPECT_NE(r.err.find("\n  " + c.summary + "\n"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Lengths,
    ::testing::Values(
        LengthCase{"ListKeepsTheListed",
                   {"-c", "0,3,5-7", "-r", "8k", "-s", "10", "--samples", "25"},
                   {"time_s", "ch0_code", "ch3_code", "ch5_code", "ch6_code", "ch7_code"},
                   25,
                   1 / 1000.0,
                   "channels          0,3,5-7 kept of 8 scanned"},
        LengthCase{"OneChannelAsARange",
                   {"-c", "3-3", "--per-channel-rate", "1k", "-s", "100", "--samples", "1k"},
                   {"time_s", "ch3_code"},
                   1000,
                   1 / 1000.0,
                   "length            1000 samples per channel asked: 10 blocks of 100 scans "
                   "(1000) acquired, the first 1000 kept"},
        LengthCase{"SamplesExactly",
                   {"-c", "1", "-r", "1k", "-s", "100", "--samples", "250"},
                   {"time_s", "ch0_code"},
                   250,
                   1 / 1000.0,
                   "length            250 samples per channel asked: 3 blocks of 100 scans (300) "
                   "acquired, the first 250 kept"},
        LengthCase{"DurationRoundedUp",
                   {"-c", "2", "-r", "2k", "-s", "100", "--duration", "250ms"},
                   {"time_s", "ch0_code", "ch1_code"},
                   300,
                   1 / 1000.0,
                   "length            0.25 s (250 samples per channel) asked: rounded up to 3 "
                   "blocks of 100 scans (300 samples per channel)"},
        LengthCase{"ScansWithAPrefix",
                   {"-c", "1", "-r", "1k", "-s", "1k", "--duration", "1s"},
                   {"time_s", "ch0_code"},
                   1000,
                   1 / 1000.0,
                   "length            1 s (1000 samples per channel) asked: rounded up to 1 "
                   "block of 1000 scans (1000 samples per channel)"}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

// The listed columns are the card's channels of those numbers: the same values as in a run
// that keeps them all.
TEST(Lengths, ListedColumnsAreTheCardsChannels) {
  ScratchFolder folder;
  const std::string listed = folder.path("listed.csv"), all = folder.path("all.csv");
  ToolResult a =
      run_tool({{"acquire", "-c", "2,5", "-r", "6k", "-s", "10", "--samples", "40", "-o", listed},
                "pace=fast:20",
                {}});
  ToolResult b =
      run_tool({{"acquire", "-c", "6", "-r", "6k", "-s", "10", "--samples", "40", "-o", all},
                "pace=fast:20",
                {}});
  ASSERT_EQ(a.exit_status, 0) << a.err;
  ASSERT_EQ(b.exit_status, 0) << b.err;
  CsvTable l = parse_csv(read_file(listed)), f = parse_csv(read_file(all));
  ASSERT_EQ(l.rows.size(), 40u);
  ASSERT_EQ(f.rows.size(), 40u);
  for (std::size_t i = 0; i < 40; ++i) {
    EXPECT_EQ(l.rows[i], (std::vector<double>{f.rows[i][0], f.rows[i][3], f.rows[i][6]})) << i;
  }
  EXPECT_NE(a.err.find("\n  ch2 "), std::string::npos) << a.err;
  EXPECT_NE(a.err.find("\n  ch5 "), std::string::npos) << a.err;
  EXPECT_EQ(a.err.find("\n  ch1 "), std::string::npos) << a.err;
}

}  // namespace
}  // namespace quenda_tool_tests
