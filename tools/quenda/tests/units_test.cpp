// SPDX-License-Identifier: MIT
// What the samples mean, and the metadata and formats that carry them: codes or volts for
// two gains, the CSV's comment lines, the .npy array loaded back with numpy, single
// conversions with quenda read.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>

#include "csv_table.h"
#include "python_runner.h"
#include "tool_runner.h"

namespace quenda_tool_tests {
namespace {

// Channel 1 holds 2548, 500 codes above the zero code 2048; at gain x2 the card shows 3048.
// With --full-scale 10 (10 V at code 4095, 2047 codes above zero) that is 500 x 10 / 2047 V
// at gain x1, and the same voltage at gain x2 (half the range, twice the codes).
// At twice the card's pace a run of a few blocks takes milliseconds, and the card's ring
// (1024 blocks) lasts seconds, so a reader held up on a busy machine loses no block.
const std::string kDcSim = "pace=fast:2,ch1=dc:0:0:2548";
constexpr double kVolts = 500 * 10.0 / 2047;

std::map<std::string, std::string> comment_lines(const std::string& csv) {
  std::map<std::string, std::string> lines;
  for (const std::string& line : split_lines(csv)) {
    if (line.rfind("# ", 0) != 0) break;
    std::string::size_type colon = line.find(": ");
    lines[line.substr(2, colon - 2)] = line.substr(colon + 2);
  }
  return lines;
}

struct UnitCase {
  const char* name;
  std::vector<std::string> extra;
  std::string column;  // the name of channel 1's column
  double value;        // channel 1's value in every row
  std::string unit;    // the start of the unit's metadata line
};

void PrintTo(const UnitCase& c, std::ostream* os) {
  *os << c.name;
}

class SampleUnitsTest : public ::testing::TestWithParam<UnitCase> {};

TEST_P(SampleUnitsTest, TheCsvNamesTheUnitAndHoldsTheValues) {
  const UnitCase& c = GetParam();
  ScratchFolder folder;
  std::string csv = folder.path("out.csv");
  std::vector<std::string> args =
      with_args({"acquire", "-c", "2", "-r", "2000", "-s", "10", "-b", "2", "-o", csv}, c.extra);
  ToolResult r = run_tool({args, kDcSim, {}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  CsvTable table = parse_csv(read_file(csv));
  EXPECT_EQ(table.columns, (std::vector<std::string>{
                               "time_s", "ch0_" + c.unit.substr(0, c.unit.find(' ')), c.column}));
  ASSERT_EQ(table.rows.size(), 20u);
  for (const std::vector<double>& row : table.rows) EXPECT_NEAR(row[2], c.value, 5e-7);
  EXPECT_EQ(comment_lines(read_file(csv))["unit"].rfind(c.unit, 0), 0u) << read_file(csv);
  // The summary speaks the same unit.
  EXPECT_NE(r.err.find("ac_rms peak_to_peak  (" + c.unit.substr(0, c.unit.find(' ')) + ")\n"),
            std::string::npos)
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Gains, SampleUnitsTest,
    ::testing::Values(
        UnitCase{"CodesGain1", {}, "ch1_code", 2548, "code (zero at 2048, full scale at 4095"},
        UnitCase{"CodesGain2", {"--gain", "2"}, "ch1_code", 3048, "code (zero at 2048"},
        UnitCase{"VoltsGain1",
                 {"--full-scale", "10"},
                 "ch1_V",
                 kVolts,
                 "V (code 2048 is 0 V, code 4095 is +10 V: --full-scale 10 at gain x1, x1 in use)"},
        UnitCase{"VoltsGain2",
                 {"--full-scale", "10", "--gain", "2"},
                 "ch1_V",
                 kVolts,
                 "V (code 2048 is 0 V, code 4095 is +5 V: --full-scale 10 at gain x1, x2 in use)"}),
    [](const ::testing::TestParamInfo<UnitCase>& info) { return info.param.name; });

TEST(CsvMetadata, TellsTheRunAndLoadsWithNumpy) {
  ScratchFolder folder;
  std::string csv = folder.path("out.csv");
  ToolResult r = run_tool({{"acquire", "-c", "3", "-r", "1000", "-s", "10", "-b", "3", "-o", csv,
                            "--gain", "4", "--raw"},
                           "pace=fast:2,model=7",
                           {}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::map<std::string, std::string> m = comment_lines(read_file(csv));
  EXPECT_TRUE(std::regex_match(m["start"], std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:"
                                                      "[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}Z")))
      << m["start"];
  EXPECT_EQ(m["card"], "ZOR3816, model value 1");  // ConfigInfo's model value for model 7
  EXPECT_EQ(m["channels"], "3 (positions 0 to 2 of the scan)");
  // Model 7 takes the rate per channel.
  EXPECT_EQ(m["rate"],
            "requested 1000, achieved 1000 Hz per channel (ChannelFrq), 3000 "
            "samples/s in all");
  EXPECT_EQ(m["block"], "10 scans");
  EXPECT_EQ(m["values"], "raw (AMPGain 0)");
  EXPECT_EQ(m["gain"], "x4");
  EXPECT_EQ(m["unit"].rfind("code ", 0), 0u);
  EXPECT_EQ(m["written by"], std::string("quenda ") + QUENDA_TOOL_VERSION + " acquire");
  // The way docs/cli.md shows: the comment lines left out, the header row as the names.
  PythonResult py = run_python(
      "import numpy as np\n"
      "lines = [l for l in open(\"" +
      csv +
      "\") if not l.startswith(\"#\")]\n"
      "data = np.genfromtxt(lines, delimiter=\",\", names=True)\n"
      "print(data.dtype.names, data.shape, data[\"time_s\"][29], int(data[\"ch1_code\"][0]))\n");
  ASSERT_EQ(py.status, 0) << py.out;
  CsvTable table = parse_csv(read_file(csv));
  EXPECT_EQ(py.out, "('time_s', 'ch0_code', 'ch1_code', 'ch2_code') (30,) 0.029 " +
                        std::to_string(static_cast<int>(table.rows[0][2])) + "\n");
}

TEST(NpyOutput, LoadsWithNumpyAsScansByChannels) {
  ScratchFolder folder;
  std::string npy = folder.path("out.npy"), bin = folder.path("out.bin");
  struct Case {
    std::vector<std::string> extra;
    std::string expected;
  };
  // A block every 5 ms: the first three are read long before the card's ring could drop one.
  const std::vector<std::string> common{"acquire", "-c", "3", "-r", "3000", "-s", "5", "-b", "3"};
  auto with = [&common](const std::vector<std::string>& extra) { return with_args(common, extra); };
  ToolResult codes = run_tool({with({"-f", "npy", "-o", npy}), kDcSim, {}});
  ASSERT_EQ(codes.exit_status, 0) << codes.err;
  EXPECT_NE(codes.err.find("15 scans x 3 channels to " + npy + " (.npy of uint16 codes)"),
            std::string::npos)
      << codes.err;
  ToolResult raw = run_tool({with({"-f", "bin", "-o", bin}), kDcSim, {}});
  ASSERT_EQ(raw.exit_status, 0) << raw.err;
  PythonResult py = run_python(
      "import numpy as np\n"
      "a = np.load(\"" +
      npy +
      "\")\n"
      "b = np.fromfile(\"" +
      bin +
      "\", dtype=\"<u2\").reshape(-1, 3)\n"
      "print(a.shape, a.dtype, a.flags.c_contiguous, bool((a == b).all()), int(a[4, 1]))\n");
  ASSERT_EQ(py.status, 0) << py.out;
  EXPECT_EQ(py.out, "(15, 3) uint16 True True 2548\n");

  ToolResult volts = run_tool({with({"-f", "npy", "-o", npy, "--full-scale", "10"}), kDcSim, {}});
  ASSERT_EQ(volts.exit_status, 0) << volts.err;
  py = run_python(
      "import numpy as np\n"
      "a = np.load(\"" +
      npy +
      "\")\n"
      "print(a.shape, a.dtype, \"%.5f\" % a[0, 1])\n");
  ASSERT_EQ(py.status, 0) << py.out;
  char expected[64];
  std::snprintf(expected, sizeof expected, "(15, 3) float32 %.5f\n", kVolts);
  EXPECT_EQ(py.out, expected);
}

TEST(NpyOutput, NeedsAFile) {
  ToolResult r =
      run_tool({{"acquire", "-c", "1", "-r", "1000", "-s", "10", "-b", "1", "-f", "npy"}, "", {}});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("--format: npy needs --output FILE"), std::string::npos) << r.err;
}

TEST(Read, ConvertsEachChannelOnceAtTheGainAsked) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
    std::string gain_sent;  // the gain command's bytes in the trace
  };
  const Case cases[] = {
      {{"read", "1", "3"}, {"ch1     2548", "ch3     "}, "0500"},
      {{"read", "1", "--gain", "2"}, {"ch1     3048"}, "0501"},
      {{"read", "1", "--gain", "8", "--full-scale", "10"},
       {"ch1     4095      1.2500 V"},  // the code is limited at full scale
       "0503"},
      {{"read", "1", "--gain", "2", "--full-scale", "10"}, {"ch1     3048      2.4426 V"}, "0501"},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    std::string trace = folder.path("trace.log");
    ToolResult r = run_tool({c.args, "ch1=dc:0:0:2548,trace=" + trace, {}});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    for (const std::string& line : c.lines) {
      EXPECT_NE(r.out.find("\n" + line), std::string::npos) << line << "\n" << r.out;
    }
    std::string requests = read_file(trace);
    EXPECT_NE(requests.find("0x22202C ok in=" + c.gain_sent), std::string::npos) << requests;
    // Channel 1 selected, one conversion started and read.
    EXPECT_NE(requests.find("0x22202C ok in=0601"), std::string::npos);
    EXPECT_NE(requests.find("0x22202C ok in=07"), std::string::npos);
    EXPECT_NE(requests.find("0x22202C ok in=08"), std::string::npos);
  }
  ToolResult bad = run_tool({{"read", "32"}, "", {}});
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_NE(bad.err.find("CHANNEL: 32 is not one of the card's channels; give 0 to 31"),
            std::string::npos)
      << bad.err;
}

}  // namespace
}  // namespace quenda_tool_tests
