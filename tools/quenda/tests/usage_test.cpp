// SPDX-License-Identifier: MIT
// Arguments the tool refuses before it starts anything: one short line that names the
// option, what is wrong and what is accepted, a pointer to the command's --help, exit status
// 2, nothing on stdout and nothing sent to the card.
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace quenda_tool_tests {
namespace {

struct BadArguments {
  std::string name;
  std::vector<std::string> args;
  std::string message;  // the whole first line after "quenda: "
  std::string help;     // the command whose --help the second line names
};

void PrintTo(const BadArguments& c, std::ostream* os) {
  *os << c.name;
}

class BadArgumentsTest : public ::testing::TestWithParam<BadArguments> {};

TEST_P(BadArgumentsTest, SaysWhatIsWrongAndStartsNothing) {
  const BadArguments& c = GetParam();
  ScratchFolder folder;
  std::string trace = folder.path("trace.log");
  ToolResult r = run_tool({c.args, "trace=" + trace, {}});
  EXPECT_EQ(r.exit_status, 2) << r.err;
  EXPECT_EQ(r.err, "quenda: " + c.message + "\nsee " + c.help + " --help\n");
  EXPECT_EQ(r.out, "");
  // The library loads (and opens the card) with the tool; beyond that nothing is sent.
  for (const std::string& line : split_lines(read_file(trace))) {
    EXPECT_TRUE(line.rfind("open", 0) == 0 || line == "close" ||
                line.rfind("0x22202C ok in=4640", 0) == 0)
        << line;
  }
}

const std::vector<std::string> kAcquire{"acquire", "-c", "1", "-r", "1000", "-s", "10"};

std::vector<std::string> acquire_with(const std::vector<std::string>& extra) {
  return with_args(kAcquire, extra);
}

INSTANTIATE_TEST_SUITE_P(
    Refused, BadArgumentsTest,
    ::testing::Values(
        BadArguments{"NoCommand", {}, "a command is required", "quenda"},
        BadArguments{"UnknownCommand", {"frobnicate"}, "unknown command: frobnicate", "quenda"},
        BadArguments{"RateMissing",
                     {"rate", "--channels", "4"},
                     "give the rate: --rate R or --per-channel-rate HZ",
                     "quenda rate"},
        BadArguments{"NoChannels",
                     {"rate", "-c", "0", "-r", "1000"},
                     "--channels: 0: no channel; give a count (4: channels 0 to 3) or a list of "
                     "card channels such as 0,3,5-7",
                     "quenda rate"},
        BadArguments{"RateTooHigh",
                     {"rate", "-c", "4", "-r", "100001"},
                     "--rate: 100001 is out of range; give -100000 to 100000",
                     "quenda rate"},
        BadArguments{"RateInExponentForm",
                     {"rate", "-c", "4", "-r", "1e3"},
                     "--rate: 1e3 is not a whole number; give -100000 to 100000",
                     "quenda rate"},
        BadArguments{"RateWithAFraction", acquire_with({"-r", "1000.5", "-b", "1"}),
                     "--rate: 1000.5 is not a whole number; give -100000 to 100000",
                     "quenda acquire"},
        BadArguments{"ChannelsNotANumber",
                     {"rate", "-c", "four", "-r", "1000"},
                     "--channels: four: not a count or a channel list; give a count (4: channels 0 "
                     "to 3) or a list of card channels such as 0,3,5-7",
                     "quenda rate"},
        BadArguments{"RateAndPerChannelRate",
                     {"rate", "-c", "4", "-r", "1000", "--per-channel-rate", "250"},
                     "--rate excludes --per-channel-rate",
                     "quenda rate"},
        BadArguments{"PerChannelRateZero",
                     {"rate", "-c", "4", "--per-channel-rate", "0"},
                     "--per-channel-rate: 0 is out of range; give a number above 0",
                     "quenda rate"},
        BadArguments{"AcquireWithoutLength", kAcquire,
                     "give the length: --blocks N, --samples N, --duration D or --continuous",
                     "quenda acquire"},
        BadArguments{"AcquireBlocksAndSeconds", acquire_with({"-b", "1", "-t", "1"}),
                     "give one length only: --blocks, --samples, --duration or --continuous",
                     "quenda acquire"},
        BadArguments{"AcquireSamplesAndDuration",
                     acquire_with({"--samples", "10", "--duration", "1s"}),
                     "give one length only: --blocks, --samples, --duration or --continuous",
                     "quenda acquire"},
        BadArguments{"ChannelListEmptyItem",
                     {"rate", "-c", "0,,3", "-r", "1000"},
                     "--channels: 0,,3: an empty item; give a count (4: channels 0 to 3) or a list "
                     "of card channels such as 0,3,5-7",
                     "quenda rate"},
        BadArguments{"ChannelListTrailingComma",
                     {"rate", "-c", "0,3,", "-r", "1000"},
                     "--channels: 0,3,: an empty item; give a count (4: channels 0 to 3) or a list "
                     "of card channels such as 0,3,5-7",
                     "quenda rate"},
        BadArguments{"ChannelListDownwardRange",
                     {"rate", "-c", "7-5", "-r", "1000"},
                     "--channels: 7-5: the range 7-5 runs downwards; give a count (4: channels 0 "
                     "to 3) or a list of card channels such as 0,3,5-7",
                     "quenda rate"},
        BadArguments{"ChannelListOpenRange",
                     {"rate", "-c", "5-", "-r", "1000"},
                     "--channels: 5-: \"5-\" is not a range A-B; give a count (4: channels 0 to 3) "
                     "or a list of card channels such as 0,3,5-7",
                     "quenda rate"},
        BadArguments{"ChannelListTwice",
                     {"rate", "-c", "0-3,2", "-r", "1000"},
                     "--channels: 0-3,2: channel 2 is listed twice; give a count (4: channels 0 to "
                     "3) or a list of card channels such as 0,3,5-7",
                     "quenda rate"},
        BadArguments{"ChannelListSpace",
                     {"rate", "-c", "0, 3", "-r", "1000"},
                     "--channels: 0, 3: \" 3\" is not a channel number; give a count (4: channels "
                     "0 to 3) or a list of card channels such as 0,3,5-7",
                     "quenda rate"},
        BadArguments{"ChannelListBeyondTheCard",
                     {"acquire", "-c", "0,32", "-r", "1000", "-s", "10", "-b", "1"},
                     "--channels: channel 32 is not on the card; it scans 0 to 31",
                     "quenda acquire"},
        BadArguments{"RateUnknownSuffix",
                     {"rate", "-c", "4", "-r", "1x"},
                     "--rate: 1x is not a number; give -100000 to 100000",
                     "quenda rate"},
        BadArguments{"RateSuffixOutOfRange",
                     {"rate", "-c", "4", "-r", "1M"},
                     "--rate: 1M is out of range; give -100000 to 100000",
                     "quenda rate"},
        BadArguments{"PerChannelRateUnknownUnit",
                     {"rate", "-c", "4", "--per-channel-rate", "1kHZ"},
                     "--per-channel-rate: 1kHZ: \"HZ\" is not a prefix or the unit Hz; give a rate "
                     "such as 1000, 1k, 2.5k or 100kHz",
                     "quenda rate"},
        BadArguments{"DurationInMinutesOrMilli", acquire_with({"--duration", "10m"}),
                     "--duration: 10m: m alone is neither minutes nor milliseconds; say ms; give a "
                     "duration such as 2, 2s, 10ms or 500us",
                     "quenda acquire"},
        BadArguments{"DurationWrongUnit", acquire_with({"--duration", "10Hz"}),
                     "--duration: 10Hz: \"Hz\" is not a prefix or the unit s; give a duration such "
                     "as 2, 2s, 10ms or 500us",
                     "quenda acquire"},
        BadArguments{"SamplesWithAFraction", acquire_with({"--samples", "1.5"}),
                     "--samples: 1.5 is not a whole number; give 1 to 1125899906842624",
                     "quenda acquire"},
        BadArguments{"TriggerSlopeUnknown",
                     acquire_with({"--samples", "100", "--trigger", "ch0:up:1"}),
                     "--trigger: ch0:up:1: \"up\" is not a slope (rising or falling); give "
                     "CHANNEL:SLOPE:LEVEL[:HYSTERESIS], such as ch0:rising:2.5 or "
                     "ch3:falling:1.2:0.05",
                     "quenda acquire"},
        BadArguments{"TriggerChannelNotScanned",
                     acquire_with({"--samples", "100", "--trigger", "ch1:rising:2048"}),
                     "--trigger: channel 1 is not scanned; list it in --channels (the card scans 0 "
                     "to 0)",
                     "quenda acquire"},
        BadArguments{"TriggerWithoutLength",
                     acquire_with({"--continuous", "--trigger", "ch0:rising:2048"}),
                     "--trigger: give the capture's length with --samples, --duration or --blocks",
                     "quenda acquire"},
        BadArguments{"PretriggerFillsTheCapture",
                     acquire_with({"--samples", "100", "--trigger", "ch0:rising:2048",
                                   "--pretrigger", "100"}),
                     "--pretrigger: 100 leaves no sample for the trigger; give fewer than the "
                     "length (100)",
                     "quenda acquire"},
        BadArguments{"PretriggerBeyondItsMemory",
                     acquire_with({"--samples", "1G", "--trigger", "ch0:rising:2048",
                                   "--pretrigger", "200M"}),
                     "--pretrigger: 200000000 scans of 1 channel do not fit the 256 MiB kept for "
                     "them; give at most 134217728",
                     "quenda acquire"},
        BadArguments{"PretriggerWithoutTrigger",
                     acquire_with({"--samples", "100", "--pretrigger", "10"}),
                     "--pretrigger: give it with --trigger", "quenda acquire"},
        BadArguments{"AcquireZeroSeconds", acquire_with({"-t", "0"}),
                     "--duration: 0 is out of range; give a number above 0", "quenda acquire"},
        BadArguments{"AcquireTooFewScans",
                     {"acquire", "-c", "1", "-r", "1000", "-s", "4", "-b", "1"},
                     "--scans: 4 is out of range; give 5 to 65535",
                     "quenda acquire"},
        BadArguments{"AcquireMoreChannelsThanTheCard",
                     {"acquire", "-c", "33", "-r", "1000", "-s", "10", "-b", "1"},
                     "--channels: 33 is more than the card scans; give 1 to 32",
                     "quenda acquire"},
        BadArguments{"AcquireBadFormat", acquire_with({"-b", "1", "-f", "xml"}),
                     "--format: xml is not known; give csv, bin, npy, hdf5, wav or sr", "quenda acquire"},
        BadArguments{"AcquireTinyPlot",
                     acquire_with({"-b", "1", "-p", "x.png", "--plot-size", "10x10"}),
                     "--plot-size: 10x10 is not a size; give WIDTHxHEIGHT in pixels, 200x150 "
                     "to 8000x8000",
                     "quenda acquire"},
        BadArguments{"AcquirePlotSizeWithATail",
                     acquire_with({"-b", "1", "-p", "x.png", "--plot-size", "640x360x"}),
                     "--plot-size: 640x360x is not a size; give WIDTHxHEIGHT in pixels, 200x150 "
                     "to 8000x8000",
                     "quenda acquire"},
        BadArguments{"AcquirePlotSizeBeyondAnInt",
                     acquire_with({"-b", "1", "-p", "x.png", "--plot-size", "4294967896x600"}),
                     "--plot-size: 4294967896x600 is not a size; give WIDTHxHEIGHT in pixels, "
                     "200x150 to 8000x8000",
                     "quenda acquire"},
        // Numbers a double cannot hold, and near misses of the full scale's limit.
        BadArguments{
            "AcquireFullScaleBeyondADouble", acquire_with({"-b", "1", "--full-scale", "1e400"}),
            "--full-scale: 1e400 is not a number; give a number above 0", "quenda acquire"},
        BadArguments{"SnapshotFullScaleBeyondADouble",
                     {"snapshot", "-c", "1", "-r", "1000", "-s", "5", "--full-scale", "1e400"},
                     "--full-scale: 1e400 is not a number; give a number above 0",
                     "quenda snapshot"},
        BadArguments{"ReadFullScaleBeyondADouble",
                     {"read", "1", "--full-scale", "1e400"},
                     "--full-scale: 1e400 is not a number; give a number above 0",
                     "quenda read"},
        BadArguments{"ScopeFullScaleBeyondADouble",
                     {"scope", "--full-scale", "1e400"},
                     "--full-scale: 1e400 is not a number; give a number above 0",
                     "quenda scope"},
        BadArguments{"AcquireFullScaleJustAboveAMillion",
                     acquire_with({"-b", "1", "--full-scale", "1000000.01"}),
                     "--full-scale: 1000000.01 is out of range; give at most 1000000",
                     "quenda acquire"},
        BadArguments{"AcquireFullScaleWithASpace", acquire_with({"-b", "1", "--full-scale", "5 "}),
                     "--full-scale: 5  is not a number; give a number above 0", "quenda acquire"},
        BadArguments{"AcquireFullScaleTwoSigns", acquire_with({"-b", "1", "--full-scale", "+-5"}),
                     "--full-scale: +-5 is not a number; give a number above 0", "quenda acquire"},
        BadArguments{"AcquireSecondsBeyondADouble", acquire_with({"-t", "1e400"}),
                     "--duration: 1e400: too large; give a duration such as 2, 2s, 10ms or 500us",
                     "quenda acquire"},
        BadArguments{"AcquirePlotNotPng", acquire_with({"-b", "1", "-p", "x.jpg"}),
                     "--plot: x.jpg is not a .png file name; the plot is a PNG", "quenda acquire"},
        BadArguments{"DaChannel4",
                     {"da", "--channel", "4", "--value", "1"},
                     "--channel: 4 is out of range; give 0 to 3",
                     "quenda da"},
        BadArguments{"DaValue4096",
                     {"da", "--channel", "1", "--value", "4096"},
                     "--value: 4096 is out of range; give 0 to 4095",
                     "quenda da"},
        BadArguments{"CounterThreeValues",
                     {"counter", "1", "2", "3"},
                     "values: At least 4 required but received 3",
                     "quenda counter"},
        BadArguments{"DioPatternAndLine",
                     {"dio", "--pattern", "1", "--line", "2", "--level", "1"},
                     "--pattern excludes --line",
                     "quenda dio"},
        BadArguments{
            "DioLineWithoutLevel", {"dio", "--line", "3"}, "--line requires --level", "quenda dio"},
        BadArguments{"PortAbove16Bits",
                     {"port", "in", "0x10000"},
                     "port: 0x10000 is out of range; give 0x0 to 0xFFFF",
                     "quenda port in"},
        BadArguments{"PortWidth12",
                     {"port", "in", "-w", "12", "0x378"},
                     "--width: 12 is not known; give 8, 16 or 32",
                     "quenda port in"},
        BadArguments{"FirmwareRunOf65",
                     {"port", "fw-in", "0x378", "65"},
                     "count: 65 is out of range; give 1 to 64",
                     "quenda port fw-in"},
        BadArguments{"FirmwareByteAbove255",
                     {"port", "fw-out", "0x378", "1", "0x100"},
                     "bytes: 0x100 is out of range; give 0x0 to 0xFF",
                     "quenda port fw-out"}),
    [](const ::testing::TestParamInfo<BadArguments>& info) { return info.param.name; });

// Numbers too small for a double's normal range are numbers all the same: each command that
// takes a full scale runs with one (the volts are then all but 0), and none ends by an
// uncaught exception.
TEST(NumberOptions, ASubnormalFullScaleIsTakenByEveryCommand) {
  const std::vector<std::vector<std::string>> commands = {
      acquire_with({"-b", "1", "--full-scale", "1e-310"}),
      {"snapshot", "-c", "1", "-r", "1000", "-s", "5", "--full-scale", "1e-310"},
      {"read", "1", "--full-scale", "1e-310"},
      acquire_with({"-b", "1", "--full-scale", "+1000000"}),
  };
  for (const std::vector<std::string>& args : commands) {
    ToolResult r = run_tool({args, "pace=fast:100", {}});
    EXPECT_EQ(r.exit_status, 0) << args[0] << " " << args.back() << "\n" << r.err;
  }
}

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

TEST(Version, NamesTheToolAndItsVersion) {
  ToolResult r = run_tool({{"--version"}, "", {}});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "quenda " QUENDA_TOOL_VERSION "\n");
}

}  // namespace
}  // namespace quenda_tool_tests

namespace quenda_tool_tests {
namespace {

// What bash offers after the words typed, with the script that quenda completion bash makes.
std::string completions(const std::string& script_path, const std::string& line) {
  std::string command = "bash -c 'source " + script_path + "; COMP_WORDS=(" + line +
                        "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _quenda; "
                        "echo \"${COMPREPLY[*]}\"'";
  return capture_command(command).out;
}

TEST(Completion, OffersTheCommandsOptionsAndValuesOfThisBuild) {
  ScratchFolder folder;
  ToolResult r = run_tool({{"completion", "bash"}, "", {}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::string script = folder.path("quenda.bash");
  write_file(script, r.out);
  struct Case {
    std::string typed;  // the words, the last one being completed ('' for an empty one)
    std::string offered;
  };
  const Case cases[] = {
      {"quenda ac", "acquire"},
      {"quenda port f", "fw-in fw-out"},
      {"quenda acquire --full", "--full-scale"},
      {"quenda acquire -c 4 --per", "--per-channel-rate"},
      {"quenda acquire --format \"\"", "csv bin npy hdf5 wav sr"},
      {"quenda port out -w \"\"", "8 16 32"},
      {"quenda read --gain \"\"", "1 2 4 8"},
      {"quenda info --j", "--json"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(completions(script, c.typed), c.offered + "\n") << c.typed;
  }
  // Every option that acquire --help lists is offered.
  ToolResult help = run_tool({{"acquire", "--help"}, "", {}});
  std::string offered = completions(script, "quenda acquire \"\"");
  for (const std::string& line : split_lines(help.out)) {
    std::string::size_type at = line.find("--");
    if (at == std::string::npos || line.find_first_not_of(' ') + 3 < at) continue;
    std::string option = line.substr(at, line.find_first_of(" ,", at) - at);
    EXPECT_NE(offered.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace quenda_tool_tests
