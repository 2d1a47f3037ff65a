// SPDX-License-Identifier: MIT
// Identity queries: ConfigInfo, the property text in GBK, CardFrequency, and which of them
// leave the error code alone.
#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <cstring>
#include <string>

#include "core/library_state.h"
#include "protocol/control_codes.h"
#include "quenda.h"
#include "support/scripted_driver.h"

namespace quenda::test {
namespace {

// The text as it reads in Unicode; the library holds it in GBK.
constexpr char kPropertyTextUtf8[] =
    "QM3816\uFF0D12位AD,4路12位DA\n8DI8DO \n AMPGain=0输出原始AD值,否则输出校准值";

Bytes to_gbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in = utf8;
  char out[256];
  char* in_at = in.data();
  std::size_t in_left = in.size();
  char* out_at = out;
  std::size_t out_left = sizeof out;
  std::size_t done = iconv(cd, &in_at, &in_left, &out_at, &out_left);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1) || in_left != 0) return {};
  return Bytes(out, out_at);
}

struct Info {
  char name[12];
  std::int32_t scan_channels = -1, model_value = -1, profile_ten = -1, reserved = -1;
  std::uint32_t max_rate = 1;
  float zero = -1, full = -1;
};

Info config_info() {
  Info i;
  std::memset(i.name, 'x', sizeof i.name);
  ConfigInfo(i.name, &i.scan_channels, &i.model_value, &i.max_rate, &i.profile_ten, &i.zero,
             &i.full, &i.reserved);
  return i;
}

TEST(ConfigInfo, ReportsNameAndProfile) {
  struct Case {
    int model, rate;
    bool absent;
    std::int32_t scan_channels, model_value;
    std::uint32_t max_rate;
  };
  const Case cases[] = {
      {8, 4, false, 37, 1, 40000},
      {7, 10, false, 39, 1, 100000},
      {0, 2, false, 32, 10000, 20000},
      {8, 4, true, 32, 10000, 0},  // unreachable card
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << (c.absent ? " absent" : ""));
    LoadedLibrary lib(c.model, c.rate, c.absent);
    Info i = config_info();
    EXPECT_EQ(std::memcmp(i.name, "ZOR3816\0xxxx", sizeof i.name), 0);
    EXPECT_EQ(i.scan_channels, c.scan_channels);
    EXPECT_EQ(i.model_value, c.model_value);
    EXPECT_EQ(i.max_rate, c.max_rate);
    EXPECT_EQ(i.profile_ten, 10);
    EXPECT_EQ(i.zero, 2048.0f);
    EXPECT_EQ(i.full, 4095.0f);
    EXPECT_EQ(i.reserved, 0);
  }
}

TEST(PropertyText, IsTheGbkTextWithItsZero) {
  LoadedLibrary lib;
  const Bytes gbk = to_gbk(kPropertyTextUtf8);
  ASSERT_EQ(gbk.size(), 70u);
  EXPECT_EQ(Bytes(gbk.begin() + 6, gbk.begin() + 8), bytes({0xA3, 0xAD}));
  EXPECT_EQ(GetADPropStrSize(), 70u);
  std::array<char, 100> text;
  text.fill('x');
  EXPECT_EQ(GetADPropString(text.data()), 1u);
  EXPECT_EQ(Bytes(text.begin(), text.begin() + 70), gbk);
  EXPECT_EQ(text[70], 0);
  EXPECT_EQ(text[71], 'x');
}

TEST(Queries, WithoutDriverRequestLeaveTheErrorCode) {
  LoadedLibrary lib(0, 10, /*absent=*/true);
  ASSERT_EQ(GetLastADError(), ERR_DEVICE_NOT_OPEN);
  config_info();
  EXPECT_EQ(GetLastADError(), ERR_DEVICE_NOT_OPEN);
  set_error(4321);
  char text[80];
  GetADPropString(text);
  EXPECT_EQ(GetLastADError(), 4321);
  GetADPropStrSize();
  EXPECT_EQ(GetLastADError(), 4321);
  config_info();
  EXPECT_EQ(GetLastADError(), 4321);
  EXPECT_TRUE(lib.driver().requests().empty());
}

TEST(CardFrequency, ReturnsTheDriversFloat) {
  LoadedLibrary lib;
  lib.driver().clear_requests();
  float value = 1234.5f;
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  lib.driver().script(IOCTL_CARD_FREQUENCY,
                      Answer::ok(bytes({int(bits & 0xFF), int((bits >> 8) & 0xFF),
                                        int((bits >> 16) & 0xFF), int(bits >> 24)})));
  set_error(3);
  float frequency = 0;
  EXPECT_EQ(CardFrequency(&frequency), 1u);
  EXPECT_EQ(frequency, 1234.5f);
  EXPECT_EQ(GetLastADError(), ERR_NONE);
  auto sent = lib.driver().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, IOCTL_CARD_FREQUENCY);
  EXPECT_TRUE(sent[0].in.empty());
  EXPECT_EQ(sent[0].out_size, 4u);
}

TEST(CardFrequency, FailureLeavesTheFloatUntouched) {
  for (bool absent : {true, false}) {
    SCOPED_TRACE(absent ? "absent" : "refused");
    LoadedLibrary lib(0, 10, absent);
    lib.driver().script(IOCTL_CARD_FREQUENCY, Answer::refuse(4300));
    float frequency = 7.25f;
    EXPECT_EQ(CardFrequency(&frequency), 0u);
    EXPECT_EQ(frequency, 7.25f);
    EXPECT_EQ(GetLastADError(), absent ? ERR_DEVICE_NOT_OPEN : 4300);
  }
}

}  // namespace
}  // namespace quenda::test
