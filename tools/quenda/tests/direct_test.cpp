// The direct commands on the simulated card: what each prints, and what it sent.
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace quenda_tool_tests {
namespace {

struct DirectCase {
  const char* name;
  std::vector<std::string> args;
  std::string printed;  // a line of stdout
  std::string request;  // a line of the request trace, from its start
};

void PrintTo(const DirectCase& c, std::ostream* os) {
  *os << c.name;
}

class DirectCommand : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectCommand, PrintsTheResultAndSendsTheRequest) {
  const DirectCase& c = GetParam();
  ScratchFolder folder;
  std::string trace = folder.path("trace.log");
  ToolResult r = run_tool({c.args, "trace=" + trace, {}});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(c.printed + "\n"), std::string::npos) << r.out;
  EXPECT_NE(read_file(trace).find("\n" + c.request), std::string::npos) << read_file(trace);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DirectCommand,
    ::testing::Values(
        // The card's digital inputs read its outputs back.
        DirectCase{"DioPattern",
                   {"dio", "--pattern", "0xA5"},
                   "digital inputs (Zor_DI): lines 0..7 = 1 0 1 0 0 1 0 1, pattern 0xA5 (bits "
                   "7..0: 10100101)",
                   "0x22202C ok in=0affa5"},
        DirectCase{"DioLine",
                   {"dio", "--line", "6", "--level", "1"},
                   "digital inputs (Zor_DI): lines 0..7 = 0 0 0 0 0 0 1 0, pattern 0x40 (bits "
                   "7..0: 01000000)",
                   "0x22202C ok in=0a0601"},
        DirectCase{"Da",
                   {"da", "--channel", "2", "--value", "0xABC"},
                   "D/A channel 2 set to 2748 (of 0..4095)",
                   "0x22202C ok in=0b02bc0a"},
        DirectCase{"Counter",
                   {"counter", "17", "34", "51", "68"},
                   "counter output set (Zor_CounterOut 17, 34, 51, 68)",
                   "0x22202C ok in=0c44112233"},
        DirectCase{"PortIn",
                   {"port", "in", "-w", "16", "0x378"},
                   "port 0x378 (16 bits, inport): 0x0 = 0",
                   "0x222034 ok in=7803 out=2"},
        DirectCase{"PortOut",
                   {"port", "out", "-w", "32", "0x378", "0x12345678"},
                   "port 0x378 (32 bits, outportdw) written: 0x12345678",
                   "0x222044 ok in=7803000078563412"},
        DirectCase{"FirmwareIn",
                   {"port", "fw-in", "0x300", "3"},
                   "firmware port 0x300, 3 bytes: 00 00 00",
                   "0x22202C ok in=3c030003"},
        // One block of 5 scans at 500 Hz per channel; the card's tail is the tick count of
        // its 12 MHz clock at the block's end.
        DirectCase{"Snapshot",
                   {"snapshot", "-c", "2", "-r", "1000", "-s", "5"},
                   "4      0.008          2915   3048\ntail   0x0001D4C0 (120000)",
                   "0x22202A ok in=- out=26 got="},
        DirectCase{"FirmwareOut",
                   {"port", "fw-out", "0x300", "1", "0x22", "255"},
                   "firmware port 0x300, 3 bytes written: 01 22 FF",
                   "0x22202C ok in=3d03000301"
                   "22ff"}),
    [](const ::testing::TestParamInfo<DirectCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quenda_tool_tests
