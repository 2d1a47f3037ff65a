// The load: card information read with command 70, the profile fixed from it, and the
// outcome left in the error code.
#include <gtest/gtest.h>

#include "core/control_codes.h"
#include "core/library_state.h"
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
