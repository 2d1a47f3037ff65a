// SPDX-License-Identifier: MIT
// The load: card information read with command 70, the profile fixed from it, and the
// outcome left in the error code.
#include <gtest/gtest.h>

#include "core/library_state.h"
#include "protocol/control_codes.h"
#include "quenda.h"
#include "support/scripted_driver.h"

namespace quenda::test {
namespace {

TEST(Load, SendsCardInfoCommandAsFirstExchange) {
  LoadedLibrary lib(7, 10);
  auto sent = lib.driver().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, IOCTL_COMMAND);
  Bytes expected(100, 0);
  expected[0] = 70;
  expected[1] = 64;
  EXPECT_EQ(sent[0].in, expected);
  EXPECT_EQ(sent[0].out_size, 100u);
  EXPECT_EQ(GetLastADError(), ERR_NONE);
}

TEST(Load, ProfileFollowsRateCodeAndModelCode) {
  struct Case {
    int rate_byte;
    int model_byte;
    std::int16_t model_code;
    std::uint32_t max_rate;
    std::int32_t scan_channels;
    std::int32_t model_value;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 32, 10000},           {1, 2, 2, 10000, 32, 1},
      {5, 7, 7, 50000, 39, 1},           {10, 8, 8, 100000, 37, 1},
      {11, 5, 5, 100000, 39, 1},         {0x7F, 0xFF, -1, 100000, 39, 1},
      {0x80, 0x80, -128, 100000, 39, 1}, {0xFF, 0x7F, 127, 100000, 39, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "rate byte " << c.rate_byte << ", model byte " << c.model_byte);
    LoadedLibrary lib(c.model_byte, c.rate_byte);
    const CardProfile& p = state().Profile;
    EXPECT_EQ(p.ModelCode, c.model_code);
    EXPECT_EQ(p.MaxSampleRate, c.max_rate);
    EXPECT_EQ(p.ScanChannels, c.scan_channels);
    EXPECT_EQ(p.ModelValue, c.model_value);
    EXPECT_EQ(p.BaseChannels, 32);
    EXPECT_EQ(p.ProfileTen, 10);
    EXPECT_EQ(p.ZeroCode, 2048.0f);
    EXPECT_EQ(p.FullScaleCode, 4095.0f);
  }
}

TEST(Load, StoresTheFirst64BytesOfTheAnswerAsCardInfo) {
  LoadedLibrary lib(0, 10, false, /*defer_load=*/true);
  Bytes answer(100);
  for (int i = 0; i < 100; ++i) answer[i] = static_cast<std::uint8_t>(i + 1);
  lib.driver().clear_script();
  lib.driver().script(IOCTL_COMMAND, Answer::ok(answer));
  lib.load();
  EXPECT_EQ(Bytes(state().CardInfo, state().CardInfo + kCardInfoSize),
            Bytes(answer.begin(), answer.begin() + 64));
  EXPECT_EQ(state().Profile.ModelCode, 5);           // byte 4
  EXPECT_EQ(state().Profile.MaxSampleRate, 30000u);  // byte 2
}

TEST(Load, RefusedCardInfoLeavesTheDriversCodeAndAZeroCardInfo) {
  LoadedLibrary lib(7, 10, false, /*defer_load=*/true);
  lib.driver().clear_script();
  lib.driver().script(IOCTL_COMMAND, Answer::refuse(4097));
  lib.load();
  EXPECT_EQ(GetLastADError(), 4097);
  for (std::uint8_t b : state().CardInfo) ASSERT_EQ(b, 0);
  EXPECT_EQ(state().Profile.ModelCode, 0);
  EXPECT_EQ(state().Profile.ScanChannels, 32);
  EXPECT_EQ(state().Profile.ModelValue, 10000);
  EXPECT_EQ(state().Profile.MaxSampleRate, 0u);
  auto sent = lib.driver().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].code, IOCTL_GET_LAST_ERROR);
}

TEST(Load, UnloadWithoutInitialSendsNothingAndClosesTheDevice) {
  LoadedLibrary lib(7, 10);
  lib.driver().clear_requests();
  ASSERT_EQ(lib.driver().opens(), 1);
  ASSERT_NE(state().ReadyEvent.load(), kNullHandle);
  lib.unload();
  EXPECT_EQ(lib.driver().closes(), 1);
  EXPECT_TRUE(lib.driver().requests().empty());
  EXPECT_EQ(state().ReadyEvent.load(), kNullHandle);
}

TEST(Load, WithoutDeviceLeavesNotOpenAndTheUnreachableProfile) {
  LoadedLibrary lib(7, 10, /*absent=*/true);
  EXPECT_EQ(GetLastADError(), ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(GetLastADError(), ERR_DEVICE_NOT_OPEN);
  EXPECT_TRUE(lib.driver().requests().empty());
  EXPECT_EQ(state().Profile.ModelCode, 0);
  EXPECT_EQ(state().Profile.MaxSampleRate, 0u);
  EXPECT_EQ(state().Profile.ScanChannels, 32);
  EXPECT_EQ(state().Profile.ModelValue, 10000);
}

}  // namespace
}  // namespace quenda::test
