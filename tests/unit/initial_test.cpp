// SPDX-License-Identifier: MIT
// Initial: the InitRequest, the Initialized flag and the calibration read with its clamp.
#include <gtest/gtest.h>

#include <cstring>

#include "core/library_state.h"
#include "protocol/control_codes.h"
#include "quenda.h"
#include "support/scripted_driver.h"
#include "transport/transport.h"

namespace quenda::test {
namespace {

Answer calibration_answer(int word0, int word1) {
  return Answer::ok(response_block(
      {word0 & 0xFF, (word0 >> 8) & 0xFF, word1 & 0xFF, (word1 >> 8) & 0xFF, 0x12, 0x34}));
}

TEST(Initial, SendsTheInitRequestThenReadsCalibration) {
  struct Case {
    std::uint32_t p1, p2, p3, p4;
    const char* request;
  };
  const Case cases[] = {
      {0x1111, 0x2222, 0x33334444, 0x5555, "22 22 11 11 44 44 33 33 00 00 00 00 55 55 00 00"},
      {0xABCD1234, 0xFFFF5678, 0x9ABCDEF0, 0x7777ABCD,
       "78 56 34 12 F0 DE BC 9A 00 00 00 00 CD AB 00 00"},
      {0, 0, 0, 0, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    LoadedLibrary lib;
    lib.driver().clear_requests();
    std::memset(state().CommandBlock, 0xA5, kBlockSize);
    set_error(99);

    EXPECT_EQ(Initial(c.p1, c.p2, c.p3, c.p4), 1u);
    EXPECT_EQ(GetLastADError(), ERR_NONE);
    EXPECT_EQ(state().Initialized, 1u);

    auto sent = lib.driver().requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, IOCTL_CARD_INIT);
    EXPECT_EQ(sent[0].in, from_hex(c.request));
    EXPECT_EQ(sent[0].out_size, 0u);
    EXPECT_EQ(sent[1].code, IOCTL_COMMAND);
    Bytes calibration(100, 0xA5);  // bytes 4-99 keep what earlier commands left
    calibration[0] = 74;
    calibration[1] = 0;
    calibration[2] = 0;
    calibration[3] = 1;
    EXPECT_EQ(sent[1].in, calibration);
    EXPECT_EQ(sent[1].out_size, 100u);
  }
}

TEST(Initial, ClampsEachCalibrationWordOnItsOwn) {
  struct Case {
    int word0, word1;
    std::uint16_t offset, gain;
  };
  const Case cases[] = {
      {256, 3840, 256, 3840},       {255, 3841, 2048, 2048},  {0, 65535, 2048, 2048},
      {65535, 0, 2048, 2048},       {100, 1000, 2048, 1000},  {1000, 4000, 1000, 2048},
      {0x0800, 0x0F00, 2048, 3840}, {2047, 2049, 2047, 2049},
  };
  LoadedLibrary lib;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.word0 << ", " << c.word1);
    lib.driver().script(IOCTL_COMMAND, calibration_answer(c.word0, c.word1));
    ASSERT_EQ(Initial(0, 0, 0, 0), 1u);
    EXPECT_EQ(state().CalOffset, c.offset);
    EXPECT_EQ(state().CalGain, c.gain);
  }
}

TEST(Initial, FailedCalibrationReadKeepsTheWordsAndItsCodeButStillSucceeds) {
  LoadedLibrary lib;
  lib.driver().script(IOCTL_COMMAND, calibration_answer(300, 400));
  ASSERT_EQ(Initial(1, 2, 3, 4), 1u);
  lib.driver().script(IOCTL_COMMAND, Answer::refuse(4105));
  EXPECT_EQ(Initial(1, 2, 3, 4), 1u);
  EXPECT_EQ(state().Initialized, 1u);
  EXPECT_EQ(GetLastADError(), 4105);
  EXPECT_EQ(state().CalOffset, 300);
  EXPECT_EQ(state().CalGain, 400);
}

TEST(Initial, RefusalFetchesTheDriversCodeAndLeavesUninitialised) {
  LoadedLibrary lib;
  ASSERT_EQ(Initial(0, 0, 0, 0), 1u);
  lib.driver().clear_requests();
  lib.driver().script(IOCTL_CARD_INIT, Answer::refuse(4099));
  EXPECT_EQ(Initial(5, 6, 7, 8), 0u);
  EXPECT_EQ(GetLastADError(), 4099);
  EXPECT_EQ(state().Initialized, 0u);
  auto sent = lib.driver().requests();
  ASSERT_EQ(sent.size(), 2u);  // no calibration read after a refusal
  EXPECT_EQ(sent[0].code, IOCTL_CARD_INIT);
  EXPECT_EQ(sent[1].code, IOCTL_GET_LAST_ERROR);
  EXPECT_EQ(sent[1].out_size, 4u);
}

TEST(Initial, RefusalWithoutAnErrorAnswerLeavesNone) {
  LoadedLibrary lib;
  lib.driver().script(IOCTL_CARD_INIT, Answer::refuse(4099));
  lib.driver().script(IOCTL_GET_LAST_ERROR, Answer::ok());  // writes nothing
  set_error(55);
  EXPECT_EQ(Initial(0, 0, 0, 0), 0u);
  EXPECT_EQ(GetLastADError(), ERR_NONE);
}

TEST(Initial, AbsentDeviceSendsNothing) {
  LoadedLibrary lib(0, 10, /*absent=*/true);
  EXPECT_EQ(Initial(1, 2, 3, 4), 0u);
  EXPECT_EQ(GetLastADError(), ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(state().Initialized, 0u);
  EXPECT_TRUE(lib.driver().requests().empty());
  EXPECT_EQ(lib.driver().opens(), 0);  // a failed open is not retried
}

TEST(Initial, OpensTheDeviceWhenNoOpenWasEverMade) {
  LoadedLibrary lib;
  transport::device_close(state().DeviceHandle);
  state().DeviceHandle = kNullHandle;
  EXPECT_EQ(Initial(0, 0, 0, 0), 1u);
  EXPECT_EQ(lib.driver().opens(), 2);
  EXPECT_NE(state().DeviceHandle, kInvalidHandle);
}

}  // namespace
}  // namespace quenda::test
