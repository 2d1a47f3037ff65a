// SPDX-License-Identifier: MIT
// quenda acquire end to end on the simulated card: the CSV and binary outputs, the summary,
// lost blocks with a slow reader, a stop by signal, the plot.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <regex>
#include <set>

#include "csv_table.h"
#include "png_size.h"
#include "tool_runner.h"

namespace quenda_tool_tests {

namespace {

struct CsvCase {
  const char* name;
  std::string sim;
  std::string channels, rate;
  double step;  // seconds between rows: 1 / ChannelFrq for the card's model
};

void PrintTo(const CsvCase& c, std::ostream* os) {
  *os << c.name;
}

class AcquireCsv : public ::testing::TestWithParam<CsvCase> {};

TEST_P(AcquireCsv, HeaderRowsAndTimeStep) {
  const CsvCase& c = GetParam();
  ScratchFolder folder;
  std::string csv = folder.path("out.csv");
  ToolResult r = run_tool({{"acquire", "--channels", c.channels, "--rate", c.rate, "--scans", "100",
                            "--blocks", "10", "--output", csv},
                           c.sim + ",pace=fast:10",
                           {}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  CsvTable table = parse_csv(read_file(csv));
  std::vector<std::string> header{"time_s"};
  for (int i = 0; i < std::stoi(c.channels); ++i) {
    header.push_back("ch" + std::to_string(i) + "_code");
  }
  EXPECT_EQ(table.columns, header);
  EXPECT_TRUE(table.well_formed);
  EXPECT_TRUE(table.ends_with_newline);
  ASSERT_EQ(table.rows.size(), 1000u);
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    ASSERT_NEAR(table.rows[i][0], i * c.step, 1e-9) << "row " << i;
    for (std::size_t ch = 1; ch < table.rows[i].size(); ++ch) {
      ASSERT_TRUE(table.rows[i][ch] >= 0 && table.rows[i][ch] <= 4095) << "row " << i;
    }
  }
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no progress line without a terminal";
  EXPECT_EQ(summary_number(r.err, "read"), 10u) << r.err;
  EXPECT_EQ(summary_number(r.err, "lost"), 0u) << r.err;
  EXPECT_NE(r.err.find("planned " + std::string(c.step == 0.004 ? "250" : "1000") + " Hz"),
            std::string::npos)
      << r.err;
  for (std::size_t ch = 0; ch < header.size() - 1; ++ch) {
    EXPECT_NE(r.err.find("\n  ch" + std::to_string(ch) + " "), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, AcquireCsv,
    ::testing::Values(CsvCase{"Model0FourChannels", "model=0", "4", "1000", 1 / 250.0},
                      CsvCase{"Model0OneChannel", "model=0", "1", "1000", 1 / 1000.0},
                      CsvCase{"Model7FourChannels", "model=7", "4", "1000", 1 / 1000.0}),
    [](const ::testing::TestParamInfo<CsvCase>& info) { return info.param.name; });

TEST(Acquire, CalibratedUnlessRaw) {
  // Channel 1 is a square wave between 1048 and 3048. With gain 2300/2048 and offset
  // 1800 - 2048 the calibrated codes are 928 and 3175.
  struct Case {
    std::vector<std::string> extra;
    std::set<double> levels;
  };
  for (const Case& c : {Case{{}, {928, 3175}}, Case{{"--raw"}, {1048, 3048}}}) {
    ScratchFolder folder;
    std::vector<std::string> args = with_args(
        {"acquire", "-c", "2", "-r", "2000", "-s", "100", "-b", "3", "-o", folder.path("out.csv")},
        c.extra);
    ToolResult r = run_tool({args, "cal=1800:2300,pace=fast:10", {}});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::set<double> levels;
    for (const std::vector<double>& row : parse_csv(read_file(folder.path("out.csv"))).rows) {
      levels.insert(row[2]);
    }
    EXPECT_EQ(levels, c.levels) << (c.extra.empty() ? "calibrated" : "raw");
  }
}

TEST(Acquire, BinaryHoldsTheSameWordsAsTheCsv) {
  ScratchFolder folder;
  const std::vector<std::string> common{"acquire", "-c", "3", "-r", "3000", "-s", "50", "-b", "4"};
  auto with = [&common](const std::vector<std::string>& extra) { return with_args(common, extra); };
  // A block every 25 ms: the first four are read long before the card's ring could drop one.
  ToolResult csv_run = run_tool({with({"-o", folder.path("a.csv")}), "pace=fast:2", {}});
  ToolResult bin_run = run_tool({with({"-f", "bin"}), "pace=fast:2", {}});
  ASSERT_EQ(csv_run.exit_status, 0) << csv_run.err;
  ASSERT_EQ(bin_run.exit_status, 0) << bin_run.err;
  CsvTable table = parse_csv(read_file(folder.path("a.csv")));
  ASSERT_EQ(bin_run.out.size(), 4u * 50 * 3 * 2);
  ASSERT_EQ(table.rows.size(), 200u);
  for (std::size_t i = 0; i < 200 * 3; ++i) {
    auto lo = static_cast<unsigned char>(bin_run.out[2 * i]);
    auto hi = static_cast<unsigned char>(bin_run.out[2 * i + 1]);
    ASSERT_EQ(lo | hi << 8, table.rows[i / 3][1 + i % 3]) << "word " << i;
  }
}

TEST(Acquire, SlowReaderLosesBlocksAndTheTimeColumnShowsTheGaps) {
  ScratchFolder folder;
  std::string csv = folder.path("out.csv");
  // One channel at 1000 Hz, 10 scans: a block every 10 ms; each read takes 30 ms and the
  // card holds two blocks, so most blocks are overwritten before they are read.
  ToolResult r = run_tool({{"acquire", "-c", "1", "-r", "1000", "-s", "10", "-b", "60", "-o", csv},
                           "buffers=2,read_delay=30",
                           {}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::uint64_t read = summary_number(r.err, "read"), lost = summary_number(r.err, "lost");
  EXPECT_GT(lost, 0u) << r.err;
  EXPECT_EQ(read + lost, 60u) << r.err;
  CsvTable table = parse_csv(read_file(csv));
  ASSERT_EQ(table.rows.size(), read * 10);
  // Inside a block rows are 1 ms apart; each block starts at its position in the run
  // (lost blocks included) times 10 ms, so the positions read rise with gaps.
  std::int64_t previous = -1;
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    if (i % 10 != 0) {
      ASSERT_NEAR(table.rows[i][0] - table.rows[i - 1][0], 0.001, 1e-9) << "row " << i;
      continue;
    }
    double position = table.rows[i][0] / 0.010;
    ASSERT_NEAR(position, std::round(position), 1e-6) << "row " << i;
    ASSERT_GT(std::llround(position), previous) << "row " << i;
    previous = std::llround(position);
  }
  EXPECT_LT(previous, 60);
}

struct SignalCase {
  const char* name;
  int signal_number;
  const char* signal_name;
  std::vector<std::string> length;
  int status;  // a planned run ends early (128 + signal); --continuous ends as asked (0)
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class AcquireStopped : public ::testing::TestWithParam<SignalCase> {};

// A watch that sends signal_number once the trace shows reads block reads; sets sent.
std::function<void(pid_t, const std::string&)> signal_after_reads(const std::string& trace,
                                                                  std::size_t reads,
                                                                  int signal_number, bool& sent) {
  return [counter = ReadCounter(trace), reads, signal_number, &sent](pid_t pid,
                                                                     const std::string&) mutable {
    if (sent) return;
    if (counter.reads() >= reads) {
      kill(pid, signal_number);
      sent = true;
    }
  };
}

TEST_P(AcquireStopped, KeepsWholeBlocksAndPrintsTheSummary) {
  const SignalCase& c = GetParam();
  ScratchFolder folder;
  std::string csv = folder.path("out.csv");
  std::string trace = folder.path("trace.log");
  bool sent = false;
  // 2 channels at 2000: a block of 20 scans every 20 ms, far more blocks than the test waits
  // for. The signal goes once the trace shows a few blocks read.
  ToolResult r =
      run_tool({with_args({"acquire", "-c", "2", "-r", "2000", "-s", "20", "-o", csv}, c.length),
                "pace=real,trace=" + trace, signal_after_reads(trace, 5, c.signal_number, sent)});
  ASSERT_TRUE(sent);
  EXPECT_EQ(r.exit_status, c.status) << r.err;
  EXPECT_NE(r.err.find(std::string("stopped by ") + c.signal_name), std::string::npos) << r.err;
  std::uint64_t read = summary_number(r.err, "read");
  CsvTable table = parse_csv(read_file(csv));
  EXPECT_TRUE(table.well_formed);
  EXPECT_TRUE(table.ends_with_newline);
  EXPECT_GT(read, 0u);
  EXPECT_EQ(table.rows.size(), read * 20) << r.err;
  EXPECT_TRUE(tool_stopped_after(read_file(trace), "0x22201E ok"));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, AcquireStopped,
    ::testing::Values(SignalCase{"Interrupt", SIGINT, "SIGINT", {"-b", "1000000"}, 130},
                      SignalCase{"Terminate", SIGTERM, "SIGTERM", {"-b", "1000000"}, 143},
                      SignalCase{"ContinuousInterrupt", SIGINT, "SIGINT", {"--continuous"}, 0},
                      SignalCase{"ContinuousTerminate", SIGTERM, "SIGTERM", {"--continuous"}, 0}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

TEST(Acquire, ContinuousRunPlotsAllItRead) {
  // Blocks of 20 scans every 0.5 ms: the plot's first span (1000 blocks) is outgrown before
  // the signal, which comes after 1500 reads.
  ScratchFolder folder;
  std::string trace = folder.path("trace.log"), png = folder.path("run.png");
  bool sent = false;
  ToolResult r = run_tool({{"acquire", "-c", "2", "-r", "2000", "-s", "20", "--continuous", "-f",
                            "bin", "-o", folder.path("run.bin"), "-p", png},
                           "pace=fast:40,trace=" + trace,
                           signal_after_reads(trace, 1500, SIGINT, sent)});
  ASSERT_TRUE(sent);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("  plot              " + png + " (1200x600 PNG)"), std::string::npos)
      << r.err;
  EXPECT_TRUE(png_size(read_file(png)).valid);
}

TEST(Snapshot, StoppedBySignalBeforeTheBlockIsReadyStopsTheCard) {
  ScratchFolder folder;
  std::string trace = folder.path("trace.log");
  bool sent = false;
  // One scan every 100 s: the block would take 500 s.
  ToolResult r =
      run_tool({{"snapshot", "-c", "1", "-r", "-100", "-s", "5"},
                "trace=" + trace,
                [&](pid_t pid, const std::string&) {
                  if (!sent && read_file(trace).find("0x222014 ok") != std::string::npos) {
                    kill(pid, SIGINT);
                    sent = true;
                  }
                }});
  ASSERT_TRUE(sent);
  EXPECT_EQ(r.exit_status, 130) << r.err;
  EXPECT_NE(r.err.find("stopped by SIGINT before the snapshot was ready"), std::string::npos)
      << r.err;
  EXPECT_TRUE(tool_stopped_after(read_file(trace), "0x222014 ok"));
}

// What the terminal shows, without the line ends it adds ("\r\n" for "\n").
std::string screen_text(std::string text) {
  std::string::size_type at;
  while ((at = text.find("\r\n")) != std::string::npos) text.erase(at, 1);
  return text;
}

TEST(Acquire, ProgressLineOnATerminal) {
  ScratchFolder folder;
  // 10 blocks of 50 scans at 1000 Hz: a block every 50 ms, half a second in all.
  ToolRun run{
      {"acquire", "-c", "1", "-r", "1000", "-s", "50", "-b", "10", "-o", folder.path("out.csv")},
      "pace=real",
      {}};
  run.stderr_is_terminal = true;
  ToolResult r = run_tool(run);
  EXPECT_EQ(r.exit_status, 0) << r.err;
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

TEST(Acquire, ProgressLineNeverMixesWithSamplesOnTheSameTerminal) {
  // The samples go to standard output, which is the terminal that stderr is too.
  ToolRun run{{"acquire", "-c", "1", "-r", "10", "-s", "5", "-b", "3"}, "pace=fast:20", {}};
  run.stderr_is_terminal = true;
  run.stdout_is_terminal_too = true;
  ToolResult r = run_tool(run);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::string screen = screen_text(r.err);
  EXPECT_EQ(screen.find('\r'), std::string::npos) << screen;
  EXPECT_EQ(screen.find("\033[K"), std::string::npos) << screen;
  // The summary names each channel in its plot colour (channel 0's is 31, 119, 180).
  EXPECT_NE(screen.find("\033[38;2;31;119;180mch0"), std::string::npos) << screen;
  // The samples come first, whole, then the summary.
  std::string::size_type summary = screen.find("acquisition: ");
  ASSERT_NE(summary, std::string::npos) << screen;
  CsvTable table = parse_csv(screen.substr(0, summary));
  EXPECT_TRUE(table.well_formed) << screen;
  EXPECT_EQ(table.rows.size(), 15u) << screen;
}

TEST(Acquire, PlotIsAPngOfTheAskedSize) {
  ScratchFolder folder;
  for (auto [size_args, width, height] :
       {std::tuple{std::vector<std::string>{}, 1200u, 600u},
        std::tuple{std::vector<std::string>{"--plot-size", "640x360"}, 640u, 360u}}) {
    std::vector<std::string> args{"acquire",
                                  "-c",
                                  "4",
                                  "-r",
                                  "1000",
                                  "-s",
                                  "100",
                                  "-b",
                                  "5",
                                  "-o",
                                  folder.path("out.csv"),
                                  "--plot",
                                  folder.path("out.png")};
    args.insert(args.end(), size_args.begin(), size_args.end());
    ToolResult r = run_tool({args, "pace=fast:20", {}});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    PngSize size = png_size(read_file(folder.path("out.png")));
    EXPECT_TRUE(size.valid);
    EXPECT_EQ(size.width, width);
    EXPECT_EQ(size.height, height);
  }
}

}  // namespace
}  // namespace quenda_tool_tests
