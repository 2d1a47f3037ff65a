// SPDX-License-Identifier: MIT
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

namespace quenda_tool_tests {
namespace {

// Commands that write an output: only what the user asked for reaches the card, a value
// that does not fit is refused before anything is sent, and a command that does not say
// what to write writes nothing.
struct WriteCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string printed;  // a line of stdout ("" when the command is refused)
  std::string control;  // the request that writes (control code, and for commands the code)
  std::string sent;     // its input as the trace shows it, "" when it must not be sent
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

class OutputWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(OutputWrite, SendsExactlyWhatWasAsked) {
  const WriteCase& c = GetParam();
  ScratchFolder folder;
  std::string trace_path = folder.path("trace.log");
  ToolResult r = run_tool({c.args, "trace=" + trace_path, {}});
  EXPECT_EQ(r.exit_status, c.status) << r.err;
  std::string trace = read_file(trace_path);
  if (c.status == 0) {
    EXPECT_NE(r.out.find(c.printed + "\n"), std::string::npos) << r.out;
  } else {
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.printed), std::string::npos) << r.err;
  }
  std::vector<std::string> writes;
  for (const std::string& line : split_lines(trace)) {
    if (line.rfind(c.control, 0) == 0) writes.push_back(line);
  }
  if (c.sent.empty()) {
    EXPECT_TRUE(writes.empty()) << trace;
  } else {
    ASSERT_EQ(writes.size(), 1u) << trace;
    EXPECT_EQ(writes[0].rfind(c.control.substr(0, 8) + " ok in=" + c.sent, 0), 0u) << writes[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, OutputWrite,
    ::testing::Values(WriteCase{"Byte",
                                {"port", "out", "0x378", "0xFF"},
                                0,
                                "port 0x378 (8 bits, outportb) written: 0xFF",
                                "0x22203C",
                                "78030000ff000000"},
                      WriteCase{"ByteTooWide",
                                {"port", "out", "0x378", "0x1FF"},
                                2,
                                "VALUE: 0x1FF does not fit 8 bits; give 0x0 to 0xFF",
                                "0x22203C",
                                ""},
                      WriteCase{"ByteNegative",
                                {"port", "out", "0x378", "-1"},
                                2,
                                "VALUE: -1 does not fit 8 bits; give 0x0 to 0xFF",
                                "0x22203C",
                                ""},
                      WriteCase{"Word",
                                {"port", "out", "-w", "16", "0x378", "0xFFFF"},
                                0,
                                "port 0x378 (16 bits, outport) written: 0xFFFF",
                                "0x222040",
                                "78030000ffff0000"},
                      WriteCase{"WordTooWide",
                                {"port", "out", "-w", "16", "0x378", "0x10000"},
                                2,
                                "VALUE: 0x10000 does not fit 16 bits; give 0x0 to 0xFFFF",
                                "0x222040",
                                ""},
                      WriteCase{"DoubleWord",
                                {"port", "out", "-w", "32", "0x378", "4294967295"},
                                0,
                                "port 0x378 (32 bits, outportdw) written: 0xFFFFFFFF",
                                "0x222044",
                                "78030000ffffffff"},
                      WriteCase{"DoubleWordTooWide",
                                {"port", "out", "-w", "32", "0x378", "0x100000000"},
                                2,
                                "VALUE: 0x100000000 does not fit 32 bits; give 0x0 to 0xFFFFFFFF",
                                "0x222044",
                                ""},
                      WriteCase{"NotANumber",
                                {"port", "out", "0x378", "0x1G"},
                                2,
                                "VALUE: 0x1G is not a whole number; give 0x0 to 0xFF",
                                "0x22203C",
                                ""},
                      WriteCase{"FirmwareBytes",
                                {"port", "fw-out", "0x300", "0xFF"},
                                0,
                                "firmware port 0x300, 1 byte written: FF",
                                "0x22202C ok in=3d",
                                "3d010003ff"},
                      WriteCase{"FirmwareByteTooWide",
                                {"port", "fw-out", "0x300", "0x1FF"},
                                2,
                                "bytes: 0x1FF is out of range; give 0x0 to 0xFF",
                                "0x22202C ok in=3d",
                                ""},
                      WriteCase{"FirmwarePortTooWide",
                                {"port", "fw-out", "0x10000", "1"},
                                2,
                                "port: 0x10000 is out of range; give 0x0 to 0xFFFF",
                                "0x22202C ok in=3d",
                                ""},
                      WriteCase{"DioLineAndLevel",
                                {"dio", "--line", "3", "--level", "0"},
                                0,
                                "digital output line 3 set low (Zor_DO)",
                                "0x22202C ok in=0a",
                                "0a0300"},
                      WriteCase{"DioLineWithoutLevel",
                                {"dio", "--line", "3"},
                                2,
                                "--line requires --level",
                                "0x22202C ok in=0a",
                                ""},
                      WriteCase{"DioLevelWithoutLine",
                                {"dio", "--level", "1"},
                                2,
                                "--level requires --line",
                                "0x22202C ok in=0a",
                                ""},
                      WriteCase{"DioReadOnly",
                                {"dio"},
                                0,
                                "digital inputs (Zor_DI): lines 0..7 = 0 0 0 0 0 0 0 0, pattern "
                                "0x00 (bits 7..0: 00000000)",
                                "0x22202C ok in=0a",
                                ""}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quenda_tool_tests
