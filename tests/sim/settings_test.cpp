// SPDX-License-Identifier: MIT
// QM3816_SIM: every key, both separators, number forms, and the one-line complaint about a
// malformed item that makes the open fail.
#include <gtest/gtest.h>

#include "sim/card/sim_settings.h"
#include "sim_card.h"
#include "transport/transport.h"

namespace quenda::sim::test {
namespace {

Settings parsed(const std::string& text) {
  Settings s;
  SettingsProblem problem;
  EXPECT_TRUE(parse_settings(text, s, problem)) << problem.c_str();
  return s;
}

TEST(Settings, DefaultsWhenEmpty) {
  const Settings s = parsed("");
  EXPECT_EQ(s.model, 0);
  EXPECT_EQ(s.rate_code, 10);
  EXPECT_EQ(s.cal_offset, 2048);
  EXPECT_EQ(s.cal_gain, 2048);
  EXPECT_FALSE(s.absent);
  EXPECT_TRUE(s.refusals.empty());
  EXPECT_TRUE(s.trace_path.empty());
  EXPECT_EQ(s.buffers, 1024u);
  EXPECT_EQ(s.pace, Pace::kReal);
  EXPECT_EQ(s.read_delay_ms, 0u);
}

TEST(Settings, FixedKeysWithBothSeparatorsAndNumberForms) {
  const Settings s = parsed("model=7, rate_code=0x05 cal=0x800:3840,,absent=1  trace=/tmp/t.log");
  EXPECT_EQ(s.model, 7);
  EXPECT_EQ(s.rate_code, 5);
  EXPECT_EQ(s.cal_offset, 0x800);
  EXPECT_EQ(s.cal_gain, 3840);
  EXPECT_TRUE(s.absent);
  EXPECT_EQ(s.trace_path, "/tmp/t.log");
}

TEST(Settings, SignedByteValuesKeepTheirPattern) {
  struct Case {
    const char* text;
    std::uint8_t model;
  } cases[] = {{"model=-1", 0xFF}, {"model=-128", 0x80}, {"model=255", 0xFF}, {"model=0x7f", 0x7F}};
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text).model, c.model) << c.text;
}

TEST(Settings, RefuseItemsAccumulateInOrder) {
  const Settings s = parsed("refuse=0x222014:4097:2 refuse=2236428:7");
  ASSERT_EQ(s.refusals.size(), 2u);
  EXPECT_EQ(s.refusals[0].code, 0x222014u);
  EXPECT_EQ(s.refusals[0].error, 4097u);
  EXPECT_TRUE(s.refusals[0].limited);
  EXPECT_EQ(s.refusals[0].remaining, 2u);
  EXPECT_EQ(s.refusals[1].code, 2236428u);  // 0x22202C
  EXPECT_EQ(s.refusals[1].error, 7u);
  EXPECT_FALSE(s.refusals[1].limited);
}

TEST(Settings, AddedKeys) {
  const Settings s =
      parsed("buffers=3 pace=fast:50 read_delay=20 seed=9 ch3=square:50:1000:2048 ch9=dc:0:0:17");
  EXPECT_EQ(s.buffers, 3u);
  EXPECT_EQ(s.pace, Pace::kFast);
  EXPECT_EQ(s.pace_factor, 50u);
  EXPECT_EQ(s.read_delay_ms, 20u);
  EXPECT_EQ(s.seed, 9u);
  const Signal ch3 = s.signal_for(3);
  EXPECT_EQ(ch3.kind, SignalKind::kSquare);
  EXPECT_DOUBLE_EQ(ch3.frequency_hz, 50.0);
  EXPECT_EQ(ch3.amplitude, 1000);
  EXPECT_EQ(ch3.offset, 2048);
  EXPECT_EQ(s.signal_for(9).kind, SignalKind::kDc);
  EXPECT_EQ(s.signal_for(9).offset, 17);
  EXPECT_EQ(s.signal_for(4).kind, SignalKind::kDaLoopback);  // untouched default
  EXPECT_EQ(parsed("pace=none").pace, Pace::kNone);
  EXPECT_DOUBLE_EQ(parsed("ch0=sine:0.25:1:2").signal_for(0).frequency_hz, 0.25);
}

TEST(Settings, MalformedItemsAreNamed) {
  const char* bad[] = {
      "model=256",        "model=-129",      "model=",          "model=7x",
      "rate_code=0x",     "cal=1",           "cal=1:2:3",       "cal=65536:0",
      "absent=2",         "refuse=0x222014", "refuse=a:1",      "refuse=1:2:3:4",
      "trace=",           "colour=red",      "model",           "=5",
      "buffers=0",        "buffers=4097",    "pace=slow",       "pace=fast:0",
      "read_delay=-1",    "ch3=saw:1:1:1",   "ch3=sine:1:1",    "ch3=sine:1:4096:0",
      "ch70000=dc:0:0:0", "chx=dc:0:0:0",    "ch1=sine:1.:1:1", "seed=0x100000000",
  };
  for (const char* item : bad) {
    Settings s;
    SettingsProblem said;
    const std::string text = std::string("model=2 ") + item;
    EXPECT_FALSE(parse_settings(text, s, said)) << item;
    const std::string problem = said.c_str();
    EXPECT_NE(problem.find(std::string("\"") + item + "\""), std::string::npos) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
  }
}

TEST(Settings, MalformedItemFailsTheOpenWithOneLine) {
  testing::internal::CaptureStderr();
  SimCard card("model=7 rate_code=11x");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(card.is_open());
  EXPECT_EQ(said, "QM3816_SIM: bad item \"rate_code=11x\": expected 0..255 or -128..127\n");
}

TEST(Settings, OnlyTheCardsPathOpens) {
  ::setenv("QM3816_SIM", "", 1);
  for (const char* path : {"\\\\.\\QM3817", "QM3816", "", "\\\\.\\qm3816"}) {
    EXPECT_EQ(transport::device_open(path), platform::kInvalidHandle) << path;
  }
  SimCard card;
  EXPECT_TRUE(card.is_open());
}

TEST(Settings, AbsentCardCannotBeOpened) {
  SimCard card("absent=1");
  EXPECT_FALSE(card.is_open());
}

}  // namespace
}  // namespace quenda::sim::test
