// The progress line on a terminal: drawn when the samples go elsewhere, never mixed into
// samples shown on the same terminal, and showing a remaining time that never rises.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "csv_table.h"
#include "tool_runner.h"

namespace quenda_tool_tests {
namespace {

// What the terminal shows, without the line ends it adds ("\r\n" for "\n").
std::string screen_text(std::string text) {
  std::string::size_type at;
  while ((at = text.find("\r\n")) != std::string::npos) text.erase(at, 1);
  return text;
}

TEST(ProgressLine, ShowsPlannedProgressWithARemainingTimeThatNeverRises) {
  ScratchFolder folder;
  // 10 blocks of 50 scans at 1000 Hz: a block every 50 ms, half a second in all.
  ToolRun run{
      {"acquire", "-c", "1", "-r", "1000", "-s", "50", "-b", "10", "-o", folder.path("out.csv")},
      "pace=real",
      {}};
  run.stderr_is_terminal = true;
  ToolResult r = run_tool(run);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::regex line(
      "\r\033\\[Kblocks ([0-9]+)/10 +([0-9]+)%  (- |[0-9]+ )samples/s  elapsed ([0-9.]+) s  "
      "remaining ([0-9.]+) s  lost 0");
  std::vector<double> remaining;
  for (std::sregex_iterator it(r.err.begin(), r.err.end(), line), end; it != end; ++it) {
    remaining.push_back(std::stod((*it)[5].str()));
    // At least the card's time for the blocks still to come (50 ms each; none is lost), so
    // never 0 before the first block.
    int left = 10 - std::stoi((*it)[1].str());
    EXPECT_GE(remaining.back(), left * 0.05 - 0.0501) << it->str(0).substr(3);
  }
  ASSERT_GE(remaining.size(), 2u) << r.err;
  for (std::size_t i = 1; i < remaining.size(); ++i) {
    EXPECT_LE(remaining[i], remaining[i - 1]) << "line " << i << "\n" << r.err;
  }
  // The line is cleared before the summary.
  EXPECT_NE(r.err.find("\r\033[Kacquisition: "), std::string::npos) << r.err;
}

TEST(ProgressLine, NeverMixesWithSamplesOnTheSameTerminal) {
  // The samples go to standard output, which is the terminal that stderr is too.
  ToolRun run{{"acquire", "-c", "1", "-r", "10", "-s", "5", "-b", "3"}, "pace=fast:20", {}};
  run.stderr_is_terminal = true;
  run.stdout_is_terminal_too = true;
  ToolResult r = run_tool(run);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::string screen = screen_text(r.err);
  EXPECT_EQ(screen.find('\r'), std::string::npos) << screen;
  EXPECT_EQ(screen.find('\033'), std::string::npos) << screen;
  // The samples come first, whole, then the summary.
  std::string::size_type summary = screen.find("acquisition: ");
  ASSERT_NE(summary, std::string::npos) << screen;
  CsvTable table = parse_csv(screen.substr(0, summary));
  EXPECT_TRUE(table.well_formed) << screen;
  EXPECT_EQ(table.rows.size(), 15u) << screen;
}

}  // namespace
}  // namespace quenda_tool_tests
