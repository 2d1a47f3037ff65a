// SPDX-License-Identifier: MIT
// Standard output as the tool finds it: a write error on it fails every command (never exit
// 0 with the output lost), and a closed one takes no samples: the descriptor is held by the
// null device, so that no socket or file of the tool's own takes its number.
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace quenda_tool_tests {
namespace {

TEST(StandardOutput, AWriteErrorFailsEveryCommand) {
  const std::vector<std::vector<std::string>> commands = {
      {"info"},
      {"info", "--json"},
      {"snapshot", "-c", "1", "-r", "1000", "-s", "5"},
      {"port", "in", "0x378"},
      {"completion", "bash"},
      {"rate", "-c", "1", "-r", "1000"},
      {"--version"},
      {"acquire", "-c", "1", "-r", "1000", "-s", "10", "-b", "2"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    ToolRun run{args, "pace=fast:100", {}};
    run.stdout_appends_to = "/dev/full";
    ToolResult r = run_tool(run);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  }
}

TEST(StandardOutput, AClosedOneTakesNoSamplesAndTheCardIsNotStarted) {
  ScratchFolder folder;
  const std::string trace = folder.path("trace.log");
  ToolRun run{{"acquire", "-c", "2", "-r", "1000", "-s", "100", "--continuous"},
              "pace=fast:100,trace=" + trace,
              {}};
  run.stdout_closed = true;
  ToolResult r = run_tool(run);
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_NE(r.err.find("standard output is closed"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(trace).find("0x222014"), std::string::npos) << "the card was started";
  // The near miss: a command that prints no samples writes to the null device and succeeds.
  run.args = {"info"};
  EXPECT_EQ(run_tool(run).exit_status, 0);
}

}  // namespace
}  // namespace quenda_tool_tests
