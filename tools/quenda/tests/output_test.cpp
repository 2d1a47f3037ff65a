// SPDX-License-Identifier: MIT
// The output never claims more than it holds: a write that fails (here past a file-size
// limit, which fails like a full disk) cuts the file back to its last whole scan, and the
// summary and the exit status say what reached it; a refused start leaves existing files as
// they were; a plot cut short is not put in place; the metadata goes beside files only.
#include <gtest/gtest.h>
#include <unistd.h>

#include "csv_table.h"
#include "png_size.h"
#include "tool_runner.h"

namespace quenda_tool_tests {

namespace {

std::uint64_t number_before(const std::string& text, const std::string& label) {
  std::string::size_type at = text.find(label);
  if (at == std::string::npos) return ~0ull;
  std::string::size_type start = text.rfind(' ', at - 2);
  return std::strtoull(text.c_str() + start + 1, nullptr, 10);
}

struct LimitCase {
  const char* name;
  std::vector<std::string> format;
  std::uint64_t limit;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.name;
}

class WriteFailure : public ::testing::TestWithParam<LimitCase> {};

TEST_P(WriteFailure, CutsBackToTheLastWholeScanAndSaysWhatIsThere) {
  const LimitCase& c = GetParam();
  ScratchFolder folder;
  std::string path = folder.path("out");
  std::vector<std::string> args{"acquire", "-c", "3",   "-r", "3000", "-s",
                                "100",     "-b", "200", "-o", path};
  args.insert(args.end(), c.format.begin(), c.format.end());
  ToolRun run{args, "pace=fast:100", {}};
  run.file_size_limit = c.limit;
  ToolResult r = run_tool(run);
  EXPECT_EQ(r.exit_status, 1) << r.err;
  std::string data = read_file(path);
  ASSERT_LT(data.size(), c.limit);
  std::uint64_t claimed = number_before(r.err, "scans x 3 channels to " + path);
  std::uint64_t held;
  if (c.format.empty()) {
    CsvTable table = parse_csv(data);
    EXPECT_TRUE(table.well_formed);
    EXPECT_TRUE(table.ends_with_newline);
    held = table.rows.size();
  } else {
    EXPECT_EQ(data.size() % 6, 0u) << "whole scans of three 16-bit samples";
    held = data.size() / 6;
  }
  EXPECT_GT(held, 0u);
  EXPECT_EQ(claimed, held) << r.err;
  EXPECT_NE(r.err.find("cut back to the last whole scan"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("quenda: cannot write " + path + ": File too large; it holds the first " +
                       std::to_string(held) + " scans"),
            std::string::npos)
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(Formats, WriteFailure,
                         ::testing::Values(LimitCase{"Csv", {}, 5011},
                                           LimitCase{"Binary", {"-f", "bin"}, 5001}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                           return info.param.name;
                         });

TEST(WriteFailure, StandardOutputAppendedToAFileKeepsWhatWasThere) {
  // quenda acquire >> log.csv: a failed write cuts the file back to our last whole row, and
  // never into what the file held before.
  ScratchFolder folder;
  std::string path = folder.path("log.csv");
  write_file(path, "an earlier line\n");
  ToolRun run{{"acquire", "-c", "3", "-r", "3000", "-s", "100", "-b", "200"}, "pace=fast:100", {}};
  run.file_size_limit = 5001;
  run.stdout_appends_to = path;
  ToolResult r = run_tool(run);
  EXPECT_EQ(r.exit_status, 1) << r.err;
  std::string data = read_file(path);
  ASSERT_EQ(data.rfind("an earlier line\n", 0), 0u);
  CsvTable table = parse_csv(data.substr(16));
  EXPECT_TRUE(table.well_formed);
  EXPECT_TRUE(table.ends_with_newline);
  EXPECT_GT(table.rows.size(), 0u);
  EXPECT_EQ(number_before(r.err, "scans x 3 channels to standard output"), table.rows.size())
      << r.err;
}

TEST(WriteFailure, AnIncompletePlotIsNeitherPutInPlaceNorNamed) {
  ScratchFolder folder;
  std::string png = folder.path("plot.png");
  write_file(png, "the plot of an earlier run");
  // The samples go to a pipe, which knows no size limit; the PNG is cut at 2000 bytes.
  ToolRun run{{"acquire", "-c", "2", "-r", "1000", "-s", "100", "-b", "3", "-f", "bin", "-p", png},
              "pace=fast:100",
              {}};
  run.file_size_limit = 2000;
  ToolResult r = run_tool(run);
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(read_file(png), "the plot of an earlier run");
  EXPECT_EQ(r.err.find("plot              " + png), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("quenda: cannot write " + png + ": the PNG came out incomplete"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(list_folder(folder), std::vector<std::string>{"plot.png"}) << "no drawing left";
}

TEST(RefusedStart, LeavesExistingFilesAsTheyWereAndCreatesNone) {
  ScratchFolder folder;
  std::string csv = folder.path("old.csv"), png = folder.path("old.png");
  write_file(csv, "time_s,ch0\n0,1\n");
  write_file(png, "old plot");
  for (const char* sim : {"refuse=0x222014:4101", "refuse=0x222014:0"}) {
    ToolResult r =
        run_tool({{"acquire", "-c", "1", "-r", "1000", "-s", "10", "-b", "1", "-o", csv, "-p", png},
                  sim,
                  {}});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(read_file(csv), "time_s,ch0\n0,1\n") << sim;
    EXPECT_EQ(read_file(png), "old plot") << sim;
    r = run_tool({{"acquire", "-c", "1", "-r", "1000", "-s", "10", "-b", "1", "-o",
                   folder.path("new.csv"), "-p", folder.path("new.png")},
                  sim,
                  {}});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(list_folder(folder), (std::vector<std::string>{"old.csv", "old.png"})) << sim;
  }
}

TEST(AcceptedStart, ReplacesTheExistingFiles) {
  ScratchFolder folder;
  std::string csv = folder.path("old.csv"), png = folder.path("old.png");
  write_file(csv, std::string(100000, 'x'));
  write_file(png, "old plot");
  ToolResult r =
      run_tool({{"acquire", "-c", "1", "-r", "1000", "-s", "10", "-b", "2", "-o", csv, "-p", png},
                "pace=fast:10",
                {}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(parse_csv(read_file(csv)).rows.size(), 20u);
  EXPECT_TRUE(png_size(read_file(png)).valid);
  EXPECT_NE(r.err.find("  samples           20 scans x 1 channel to " + csv + " (CSV)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(list_folder(folder), (std::vector<std::string>{"old.csv", "old.png"}));
}

// The metadata goes beside a regular file and nowhere else: a link to a device gets none (as
// -o /dev/null gets no /dev/null.json), a link to a file gets one beside the link.
TEST(MetadataFile, OnlyBesideARegularFile) {
  struct Case {
    const char* target;  // what out links to; nullptr: out is the file itself
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"/dev/null", {"out"}},
      {"data", {"data", "out", "out.json"}},
      {nullptr, {"out", "out.json"}},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    if (c.target != nullptr) {
      const std::string target = c.target[0] == '/' ? c.target : folder.path(c.target);
      if (c.target[0] != '/') write_file(target, "");
      ASSERT_EQ(symlink(target.c_str(), folder.path("out").c_str()), 0);
    }
    ToolResult r = run_tool({{"acquire", "-c", "1", "-r", "1000", "-s", "10", "-b", "1", "-f",
                              "bin", "-o", folder.path("out")},
                             "pace=fast:100",
                             {}});
    const char* label = c.target != nullptr ? c.target : "file";
    EXPECT_EQ(r.exit_status, 0) << label << ": " << r.err;
    EXPECT_EQ(list_folder(folder), c.files) << label;
  }
}

}  // namespace
}  // namespace quenda_tool_tests
