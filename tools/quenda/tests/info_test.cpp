// quenda info: the card's identity, record, property text, frequency and calibration.
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace quenda_tool_tests {
namespace {

TEST(Info, ShowsTheRecordAndThePropertyTextInUtf8) {
  ToolResult r = run_tool({{"info"}, "", {}});
  EXPECT_NE(r.out.find("  name                ZOR3816\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  base channels       32\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  calibration command 74\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  | QM3816－12位AD,4路12位DA\n  | 8DI8DO \n"
                       "  |  AMPGain=0输出原始AD值,否则输出校准值\n"),
            std::string::npos)
      << r.out;
}

TEST(Info, AbsentCardReportsEachFailedCallAndFails) {
  ToolResult r = run_tool({{"info"}, "absent=1", {}});
  EXPECT_EQ(r.exit_status, 1);
  // What needs no device is still shown.
  EXPECT_NE(r.out.find("ZOR3816"), std::string::npos);
  EXPECT_NE(r.out.find("configuration record"), std::string::npos);
  for (const char* call : {"CardFrequency", "Initial"}) {
    EXPECT_NE(
        r.err.find(std::string("quenda: ") + call + " failed: error 2 (ERR_DEVICE_NOT_OPEN: "),
        std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace quenda_tool_tests
