// SPDX-License-Identifier: MIT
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

TEST(Info, ShowsFrequencyAndCalibrationWordsAsTheCardAnswers) {
  struct Case {
    std::string sim;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"cal=2000:2100",
       {"card frequency (CardFrequency)  12000000 Hz", "  offset              2000",
        "  gain                2100",
        "  meaning             code = raw x 1.025390625 -48, limited "
        "to 0..4095"}},
      {"cal=255:3841",
       {"  offset              255 (outside 256..3840: the library uses 2048)",
        "  gain                3841 (outside 256..3840: the library uses 2048)",
        "  meaning             code = raw x 1 +0, limited to 0..4095"}},
  };
  for (const Case& c : cases) {
    ToolResult r = run_tool({{"info"}, c.sim, {}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    for (const std::string& line : c.lines) {
      EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << c.sim << ": " << line;
    }
  }
}

TEST(Info, RatePlansFollowTheCardModel) {
  // rate 1000 on 4 channels: models 0 and 2 plan the rate over all channels, model 7 per
  // channel, the others quantise the whole clock and divide by the channels.
  for (auto [model, row] :
       {std::pair{"0", "      1000          1000           250           125"},
        std::pair{"7", "      1000          1000          1000          1000"},
        std::pair{"8", "      1000          1000           250           125"}}) {
    ToolResult r = run_tool({{"info"}, std::string("model=") + model, {}});
    EXPECT_NE(r.out.find(row), std::string::npos) << "model " << model << "\n" << r.out;
  }
}

TEST(Info, WithoutACardSaysSoAndMarksWhatTheLibraryReports) {
  struct Case {
    std::string sim;
    std::string first_line;
    std::string reason;
  };
  const Case cases[] = {
      {"absent=1", "no card", "quenda: no card: the device \\\\.\\QM3816 could not be opened"},
      // The card's information request refused once, at load: the library keeps the profile
      // of an unreachable card, which plans rates for another model.
      {"model=7,refuse=0x22202C:4105:1", "card information not read at load",
       "quenda: the card's information could not be read when the library was loaded"},
  };
  for (const Case& c : cases) {
    ToolResult r = run_tool({{"info"}, c.sim, {}});
    EXPECT_EQ(r.exit_status, 1) << c.sim;
    EXPECT_EQ(r.out.rfind(c.first_line + "\n\nwhat the library reports without it:\n", 0), 0u)
        << c.sim << "\n"
        << r.out;
    EXPECT_NE(r.out.find("  max sample rate     0 samples/s\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("card frequency"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.rfind(c.reason, 0), 0u) << c.sim << "\n" << r.err;
  }
}

}  // namespace
}  // namespace quenda_tool_tests

#include <nlohmann/json.hpp>

namespace quenda_tool_tests {
namespace {

TEST(InfoJson, TheSameFactsForScripts) {
  ToolResult r = run_tool({{"info", "--json"}, "cal=2000:2100,model=8", {}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  nlohmann::json info = nlohmann::json::parse(r.out);
  EXPECT_EQ(info["card"], (nlohmann::json{{"present", true}, {"identity_read", true}}));
  EXPECT_EQ(info["config_info"]["name"], "ZOR3816");
  EXPECT_EQ(info["config_info"]["scan_channels"], 37);  // model 8
  EXPECT_EQ(info["config_info"]["zero_code"], 2048.0);
  EXPECT_EQ(info["config_record"]["calibration_command"], 74);
  EXPECT_EQ(info["config_record"]["bytes"].size(), 44u);
  EXPECT_EQ(info["property_text"]["text"],
            "QM3816－12位AD,4路12位DA\n8DI8DO \n AMPGain=0输出原始AD值,否则输出校准值");
  EXPECT_EQ(info["property_text"]["gbk_bytes"].size(), 70u);
  EXPECT_EQ(info["card_frequency_hz"], 12000000.0);
  EXPECT_EQ(info["calibration"],
            (nlohmann::json{
                {"offset", 2000}, {"gain", 2100}, {"offset_used", 2000}, {"gain_used", 2100}}));
  EXPECT_EQ(info["rate_plans"].size(), 30u);
  EXPECT_EQ(info["errors"], nlohmann::json::array());
}

TEST(InfoJson, WithoutACardSaysSoAndFails) {
  for (const char* sim : {"absent=1", "model=7,refuse=0x22202C:4105:1"}) {
    ToolResult r = run_tool({{"info", "--json"}, sim, {}});
    EXPECT_EQ(r.exit_status, 1) << sim;
    nlohmann::json info = nlohmann::json::parse(r.out);
    EXPECT_EQ(info["card"]["present"], std::string(sim) != "absent=1") << sim;
    EXPECT_EQ(info["card"]["identity_read"], false) << sim;
    EXPECT_EQ(info["config_info"]["max_sample_rate"], 0) << sim;
    EXPECT_FALSE(info.contains("card_frequency_hz")) << sim;
    ASSERT_EQ(info["errors"].size(), 1u) << sim;
  }
  // A call that fails is in "errors", and the other facts are still there.
  ToolResult r = run_tool({{"info", "--json"}, "refuse=0x22204C:4097", {}});
  EXPECT_EQ(r.exit_status, 1);
  nlohmann::json info = nlohmann::json::parse(r.out);
  EXPECT_TRUE(info["card_frequency_hz"].is_null());
  EXPECT_EQ(info["errors"][0].get<std::string>().rfind("CardFrequency failed: error 4097", 0), 0u);
  EXPECT_EQ(info["calibration"]["gain"], 2048);
}

}  // namespace
}  // namespace quenda_tool_tests
