// SPDX-License-Identifier: MIT
// Rate planning in plain sight: --per-channel-rate picks the request whose ChannelFrq comes
// closest, and a request that the card coerces by more than 1 % is warned about.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <regex>

#include "quenda.h"
#include "tool_runner.h"

namespace quenda_tool_tests {
namespace {

struct PerChannelCase {
  const char* name;
  std::string channels, hz;
  int expected_rate;  // kAnyRate: any rate whose ChannelFrq is as close as can be
};

constexpr int kAnyRate = INT_MIN;

void PrintTo(const PerChannelCase& c, std::ostream* os) {
  *os << c.name;
}

class PerChannelRate : public ::testing::TestWithParam<PerChannelCase> {};

TEST_P(PerChannelRate, PicksTheClosestRequestAndPrintsBoth) {
  // This test process loads the library over the default card (model 0), as the tool does.
  const PerChannelCase& c = GetParam();
  ToolResult r = run_tool({{"rate", "-c", c.channels, "--per-channel-rate", c.hz}, "", {}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      r.err, m,
      std::regex("per-channel rate ([0-9.]+) Hz asked: requesting rate (-?[0-9]+), which gives "
                 "([0-9.e+-]+) Hz per channel \\(ChannelFrq\\)")))
      << r.err;
  const int channels = std::stoi(c.channels), rate = std::stoi(m[2].str());
  const double hz = std::stod(c.hz), achieved = ChannelFrq(channels, rate);
  EXPECT_NEAR(std::stod(m[3].str()), achieved, achieved * 1e-9);
  if (c.expected_rate != kAnyRate) {
    EXPECT_EQ(rate, c.expected_rate);
  }
  // No other request comes closer.
  for (int other = -100000; other <= 100000; ++other) {
    ASSERT_LE(std::fabs(achieved - hz), std::fabs(ChannelFrq(channels, other) - hz))
        << "rate " << other << " comes closer than " << rate;
  }
  EXPECT_NE(r.out.find("requested rate " + m[2].str() + " with "), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Plans, PerChannelRate,
    ::testing::Values(PerChannelCase{"ExactOnFourChannels", "4", "250", 1000},
                      PerChannelCase{"ExactOnOneChannel", "1", "3000", 3000},
                      PerChannelCase{"QuantisedOn32Channels", "32", "61", kAnyRate},
                      PerChannelCase{"NotAMultiple", "3", "1000.7", kAnyRate},
                      PerChannelCase{"BelowOneHertz", "1", "0.05", -20}),
    [](const ::testing::TestParamInfo<PerChannelCase>& info) { return info.param.name; });

TEST(RateWarning, ComesWhenTheCardIsMoreThanOnePercentOff) {
  struct Case {
    std::string sim;
    std::vector<std::string> args;
    bool warned;
  };
  const Case cases[] = {
      // Rate 1000 on 32 channels of the default card: 61.04 Hz each, 1953 samples/s in all.
      {"", {"rate", "-c", "32", "-r", "1000"}, true},
      {"", {"rate", "-c", "4", "-r", "1000"}, false},
      // Model 7 takes the rate per channel: 1000 Hz on each of the 32.
      {"model=7", {"rate", "-c", "32", "-r", "1000"}, false},
      {"", {"rate", "-c", "3", "-r", "7000"}, false},
      {"", {"rate", "-c", "32", "--per-channel-rate", "61"}, false},
  };
  for (const Case& c : cases) {
    ToolResult r = run_tool({c.args, c.sim, {}});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err.find("quenda: warning: ") != std::string::npos, c.warned)
        << c.sim << " " << c.args[2] << " " << c.args[4] << "\n"
        << r.err;
  }
  ToolResult r = run_tool({{"rate", "-c", "32", "-r", "1000"}, "", {}});
  EXPECT_NE(r.err.find("gives 61.03608759 Hz per channel, 1953.154803 samples/s in all: 95.3 % "
                       "above the request"),
            std::string::npos)
      << r.err;
}

// Above the card's highest per-channel rate every request is about as far as any other (in
// doubles exactly so from about 1e20 Hz): such a request is refused, with the highest rate.
TEST(PerChannelRateLimit, AboveTheHighestIsRefusedWithTheHighestInTheMessage) {
  struct Case {
    const char* channels;
    const char* hz;
    const char* planned;  // the rate requested, or nullptr when refused
  };
  const Case cases[] = {
      {"1", "100000", "100000"}, {"1", "99999.99", "100000"}, {"1", "100000.001", nullptr},
      {"1", "200000", nullptr},  {"1", "1e20", nullptr},      {"1", "1e300", nullptr},
      {"4", "25000", "100000"},  {"4", "25000.01", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.channels) + " channel(s) at " + c.hz + " Hz");
    ToolResult r = run_tool({{"rate", "-c", c.channels, "--per-channel-rate", c.hz}, "", {}});
    if (c.planned) {
      ASSERT_EQ(r.exit_status, 0) << r.err;
      EXPECT_NE(r.out.find(std::string("requested rate ") + c.planned + " with "),
                std::string::npos)
          << r.out;
    } else {
      EXPECT_EQ(r.exit_status, 2) << r.err;
      const std::string highest = std::string(c.channels) == "1" ? "100000 Hz" : "25000 Hz";
      EXPECT_NE(r.err.find("above the card's highest per-channel rate"), std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find(highest), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
}

// Whole numbers are decimal with a leading 0 too (CLI11 alone reads them as octal), and hex
// with 0x.
TEST(RateOptions, ReadALeadingZeroAsDecimal) {
  ToolResult r = run_tool({{"rate", "-c", "010", "-r", "01000"}, "", {}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("requested rate 1000 with 10 channels"), std::string::npos) << r.out;
  r = run_tool({{"rate", "-c", "0x10", "-r", "1000"}, "", {}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("requested rate 1000 with 16 channels"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quenda_tool_tests

namespace quenda_tool_tests {
namespace {

TEST(PerChannelRate, StartsTheCardWithThePickedRequestAndRecordsBoth) {
  ScratchFolder folder;
  std::string csv = folder.path("out.csv"), trace = folder.path("trace.log");
  ToolResult r = run_tool(
      {{"acquire", "-c", "4", "--per-channel-rate", "250", "-s", "10", "-b", "2", "-o", csv},
       "pace=fast:10,trace=" + trace,
       {}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(read_file(csv).find("\n# rate: requested 1000 (for 250 Hz per channel), achieved 250 "
                                "Hz per channel (ChannelFrq), 1000 samples/s in all\n"),
            std::string::npos)
      << read_file(csv);
  // The start carries rate 1000 divided among the 4 channels (model 0): 250, 0xFA.
  EXPECT_NE(read_file(trace).find("0x222014 ok in=0a000000fa000000"), std::string::npos)
      << read_file(trace);
  EXPECT_NE(r.err.find("planned 250 Hz (ChannelFrq)"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quenda_tool_tests
