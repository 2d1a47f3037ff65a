// Arguments the tool refuses before it starts anything: exit status 2, the reason and the
// usage of the subcommand on stderr, nothing on stdout.
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace quenda_tool_tests {
namespace {

struct BadArguments {
  std::string name;
  std::vector<std::string> args;
  std::string reason;  // part of the message
  std::string usage;   // the usage line it shows
};

void PrintTo(const BadArguments& c, std::ostream* os) {
  *os << c.name;
}

class BadArgumentsTest : public ::testing::TestWithParam<BadArguments> {};

TEST_P(BadArgumentsTest, ExitsWithUsageAndStartsNothing) {
  const BadArguments& c = GetParam();
  ScratchFolder folder;
  std::string trace = folder.path("trace.log");
  ToolResult r = run_tool({c.args, "trace=" + trace, {}});
  EXPECT_EQ(r.exit_status, 2) << r.err;
  EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Usage: " + c.usage), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  // The library loads (and opens the card) with the tool; beyond that nothing is sent.
  for (const std::string& line : split_lines(read_file(trace))) {
    EXPECT_TRUE(line.rfind("open", 0) == 0 || line == "close" ||
                line.rfind("0x22202C ok in=4640", 0) == 0)
        << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refused, BadArgumentsTest,
    ::testing::Values(
        BadArguments{"NoSubcommand", {}, "A subcommand is required", "quenda [OPTIONS] SUBCOMMAND"},
        BadArguments{"UnknownSubcommand",
                     {"frobnicate"},
                     "unknown subcommand: frobnicate",
                     "quenda [OPTIONS] SUBCOMMAND"},
        BadArguments{
            "RateMissing", {"rate", "--channels", "4"}, "--rate is required", "quenda rate"},
        BadArguments{
            "NoChannels", {"rate", "-c", "0", "-r", "1000"}, "not in range", "quenda rate"},
        BadArguments{
            "RateTooHigh", {"rate", "-c", "4", "-r", "100001"}, "not in range", "quenda rate"},
        BadArguments{
            "ChannelsNotANumber", {"rate", "-c", "four", "-r", "1000"}, "four", "quenda rate"},
        BadArguments{"AcquireWithoutLength",
                     {"acquire", "-c", "1", "-r", "1000", "-s", "10"},
                     "length",
                     "quenda acquire"},
        BadArguments{"AcquireBlocksAndSeconds",
                     {"acquire", "-c", "1", "-r", "1000", "-s", "10", "-b", "1", "-t", "1"},
                     "length",
                     "quenda acquire"},
        BadArguments{"AcquireTooFewScans",
                     {"acquire", "-c", "1", "-r", "1000", "-s", "4", "-b", "1"},
                     "--scans: Value 4 not in range 5 to 65535",
                     "quenda acquire"},
        BadArguments{"AcquireMoreChannelsThanTheCard",
                     {"acquire", "-c", "33", "-r", "1000", "-s", "10", "-b", "1"},
                     "--channels: the card scans at most 32 channels",
                     "quenda acquire"},
        BadArguments{"AcquireBadFormat",
                     {"acquire", "-c", "1", "-r", "1000", "-s", "10", "-b", "1", "-f", "xml"},
                     "xml",
                     "quenda acquire"},
        BadArguments{"AcquireTinyPlot",
                     {"acquire", "-c", "1", "-r", "1000", "-s", "10", "-b", "1", "-p", "x.png",
                      "--plot-size", "10x10"},
                     "--plot-size: give WIDTHxHEIGHT",
                     "quenda acquire"},
        BadArguments{
            "DaChannel4", {"da", "--channel", "4", "--value", "1"}, "not in range", "quenda da"},
        BadArguments{"DaValue4096",
                     {"da", "--channel", "1", "--value", "4096"},
                     "not in range",
                     "quenda da"},
        BadArguments{"CounterThreeValues", {"counter", "1", "2", "3"}, "counter", "quenda counter"},
        BadArguments{"DioPatternAndLine",
                     {"dio", "--pattern", "1", "--line", "2"},
                     "excludes",
                     "quenda dio"},
        BadArguments{
            "PortAbove16Bits", {"port", "in", "0x10000"}, "not in range", "quenda port in"},
        BadArguments{"PortWidth12", {"port", "in", "-w", "12", "0x378"}, "12", "quenda port in"},
        BadArguments{"FirmwareRunOf65",
                     {"port", "fw-in", "0x378", "65"},
                     "not in range",
                     "quenda port fw-in"}),
    [](const ::testing::TestParamInfo<BadArguments>& info) { return info.param.name; });

TEST(Help, GoesToStdoutWithStatusZero) {
  ToolResult r = run_tool({{"--help"}, "", {}});
  EXPECT_EQ(r.exit_status, 0);
  for (const char* command : {"info", "rate", "dio", "da", "counter", "port"}) {
    EXPECT_NE(r.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
  }
  ToolResult sub = run_tool({{"rate", "--help"}, "", {}});
  EXPECT_EQ(sub.exit_status, 0);
  EXPECT_NE(sub.out.find("Usage: quenda rate"), std::string::npos) << sub.out;
}

}  // namespace
}  // namespace quenda_tool_tests
