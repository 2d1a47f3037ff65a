// SPDX-License-Identifier: MIT
// Failures on the card's side: each names the call and the code with its meaning and ends
// with exit status 1; an acquisition that fails midway keeps what it read.
#include <gtest/gtest.h>
#include <unistd.h>

#include "csv_table.h"
#include "tool_runner.h"

namespace quenda_tool_tests {
namespace {

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  std::string sim;
  std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<std::string> kAcquire{"acquire", "-c", "2", "-r", "1000", "-s", "10", "-b", "3"};

class CardFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CardFailure, NamesTheCallAndTheCode) {
  const FailureCase& c = GetParam();
  ScratchFolder folder;
  std::string trace = folder.path("trace.log");
  ToolResult r = run_tool({c.args, c.sim + ",trace=" + trace, {}});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_NE(r.err.find("quenda: " + c.message), std::string::npos) << r.err;
  if (c.message.find("information could not be read") != std::string::npos) {
    // Refused before the card is touched: nothing but the load's own requests.
    EXPECT_EQ(read_file(trace).find("0x222008"), std::string::npos) << read_file(trace);
    EXPECT_EQ(r.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refused, CardFailure,
    ::testing::Values(
        FailureCase{"AbsentCard", kAcquire, "absent=1",
                    "no card: the device \\\\.\\QM3816 could not be opened"},
        FailureCase{"InitialRefused", kAcquire, "refuse=0x222008:4105",
                    "Initial failed: error 4105 (SIM_ERR_NO_RESOURCES: "},
        FailureCase{"StartRefused", kAcquire, "refuse=0x222014:4101",
                    "StartIntr failed: error 4101 (SIM_ERR_BAD_ARGUMENT: "},
        FailureCase{"QueryRefused", kAcquire, "pace=fast:100,refuse=0x222010:4097",
                    "QueryBuf failed: error 4097 (SIM_ERR_UNKNOWN_CONTROL_CODE: "},
        FailureCase{"StopRefused", kAcquire, "pace=fast:100,refuse=0x222018:4105",
                    "StopIntr failed: error 4105 (SIM_ERR_NO_RESOURCES: "},
        FailureCase{"SnapshotStartRefused",
                    {"snapshot", "-c", "1", "-r", "1000", "-s", "10"},
                    "refuse=0x222014:4104",
                    "StartSnapshot failed: error 4104 (SIM_ERR_BAD_GEOMETRY: "},
        FailureCase{"CommandRefused",
                    {"da", "-c", "1", "-v", "100"},
                    "refuse=0x22202C:4098",
                    "Zor_DA failed: error 4098 (SIM_ERR_UNKNOWN_COMMAND: "},
        FailureCase{"PortWriteRefused",
                    {"port", "out", "0x378", "1"},
                    "refuse=0x22203C:4101",
                    "outportb failed: error 4101 (SIM_ERR_BAD_ARGUMENT: "},
        FailureCase{"DriversOwnCode",
                    {"port", "in", "-w", "32", "0x378"},
                    "refuse=0x222038:77",
                    "inportdw failed: error 77 (0x4D: a code of the card's driver)\n"},
        // Refusals without a reason: the code fetched is 0, or its fetch is
        // refused too.
        FailureCase{"ReadRefusedWithCode0", kAcquire, "pace=fast:100,refuse=0x22201E:0:1",
                    "ADResult failed: the driver refused the request and gave no "
                    "error code\n"},
        FailureCase{"ReadRefusedAndItsCodeToo", kAcquire,
                    "pace=fast:100,refuse=0x22201E:4100:1,refuse=0x222048:5:1",
                    "ADResult failed: the driver refused the request and gave no "
                    "error code\n"},
        // The card's information refused once at load: the library plans for
        // the model of an unreachable card, so nothing is planned or started.
        FailureCase{"IdentityUnreadAcquire", kAcquire, "model=7,refuse=0x22202C:4105:1",
                    "the card's information could not be read when the library "
                    "was loaded, so its model and rates are unknown"},
        FailureCase{"IdentityUnreadSnapshot",
                    {"snapshot", "-c", "4", "-r", "1000", "-s", "10"},
                    "model=7,refuse=0x22202C:4105:1",
                    "the card's information could not be read"},
        FailureCase{"IdentityUnreadRate",
                    {"rate", "-c", "4", "-r", "1000"},
                    "model=7,refuse=0x22202C:4105:1",
                    "the card's information could not be read"},
        FailureCase{"FrequencyRefused",
                    {"info"},
                    "refuse=0x22204C:4097",
                    "CardFrequency failed: error 4097 (SIM_ERR_UNKNOWN_CONTROL_CODE: "}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(CardFailure, RunThatNeverStartsLeavesTheOutputFileAlone) {
  // An absent card, or a plot that cannot be written (its folder is missing), ends the run
  // before it starts: a new output file is not made, an existing one keeps what it held.
  struct Case {
    const char* name;
    std::string sim;
    bool plot_into_missing_folder;
  };
  for (const Case& c :
       {Case{"absent card", "absent=1", false}, Case{"unwritable plot", "pace=fast:10", true}}) {
    for (bool existing : {false, true}) {
      ScratchFolder folder;
      std::string csv = folder.path("out.csv");
      if (existing) write_file(csv, "kept\n");
      std::vector<std::string> args = kAcquire;
      args.insert(args.end(), {"-o", csv});
      if (c.plot_into_missing_folder) args.insert(args.end(), {"-p", folder.path("no/x.png")});
      ToolResult r = run_tool({args, c.sim, {}});
      EXPECT_EQ(r.exit_status, 1) << c.name << "\n" << r.err;
      if (existing) {
        EXPECT_EQ(read_file(csv), "kept\n") << c.name;
      } else {
        EXPECT_NE(access(csv.c_str(), F_OK), 0) << c.name;
      }
    }
  }
}

TEST(CardFailure, MalformedSettingsAreNamedAndTheCardIsAbsent) {
  ToolResult r = run_tool({{"da", "-c", "0", "-v", "1"}, "model=banana", {}});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("model=banana"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Zor_DA failed: error 2 (ERR_DEVICE_NOT_OPEN"), std::string::npos) << r.err;
}

TEST(CardFailure, StopRefusedAfterTheRunKeepsEveryBlock) {
  ScratchFolder folder;
  std::string csv = folder.path("out.csv");
  std::vector<std::string> args = kAcquire;
  args.insert(args.end(), {"-o", csv});
  ToolResult r = run_tool({args, "pace=fast:10,refuse=0x222018:4105", {}});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("read 3, lost 0"), std::string::npos) << r.err;
  // The summary comes first, the failure last.
  EXPECT_LT(r.err.find("read 3"), r.err.find("quenda: StopIntr failed"));
  CsvTable table = parse_csv(read_file(csv));
  EXPECT_EQ(table.rows.size(), 30u);
  EXPECT_TRUE(table.ends_with_newline);
}

TEST(OutputEnd, ClosedPipeIsANormalEnd) {
  // A slow stream (a block of 100 scans every 100 ms) whose reader goes away after the first
  // bytes, as head does: the card is stopped, nothing is called an error, status 0.
  for (const char* length : {"--blocks", "--continuous"}) {
    ScratchFolder folder;
    std::string trace = folder.path("trace.log");
    std::vector<std::string> args{"acquire", "-c", "4", "-r", "4000", "-s", "100", length};
    if (std::string(length) == "--blocks") args.push_back("100000");
    ToolRun run{args, "trace=" + trace, {}};
    run.close_stdout_after = 1;
    ToolResult r = run_tool(run);
    EXPECT_EQ(r.exit_status, 0) << length << "\n" << r.err;
    EXPECT_EQ(r.err.find("quenda: "), std::string::npos) << length << "\n" << r.err;
    EXPECT_NE(r.err.find("to standard output (CSV), until its reader closed it"), std::string::npos)
        << r.err;
    EXPECT_TRUE(tool_stopped_after(read_file(trace), "0x22201E ok")) << length;
  }
}

TEST(CardFailure, ReadRefusedMidRunKeepsTheBlocksBefore) {
  ScratchFolder folder;
  std::string csv = folder.path("out.csv");
  std::vector<std::string> args = kAcquire;
  args.insert(args.end(), {"-o", csv});
  // The first read is refused: the run fails with the header written and the summary shown.
  ToolResult r = run_tool({args, "pace=fast:100,refuse=0x22201E:4100:1", {}});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("ADResult failed: error 4100 (SIM_ERR_OUTPUT_TOO_SMALL: "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("read 0, lost 0"), std::string::npos) << r.err;
  CsvTable table = parse_csv(read_file(csv));
  EXPECT_EQ(table.columns, (std::vector<std::string>{"time_s", "ch0_code", "ch1_code"}));
  EXPECT_TRUE(table.rows.empty());
  EXPECT_TRUE(table.ends_with_newline);
}

}  // namespace
}  // namespace quenda_tool_tests
