// SPDX-License-Identifier: MIT
// Calls that come after the unload (an application thread still running while the process
// ends, or a test that keeps calling): the device is closed for good, so every call fails as
// with a card out of reach, opens nothing and starts no thread.
#include <gtest/gtest.h>

#include <cstdint>

#include "acq_support.h"
#include "acquisition/notification_thread.h"

namespace quenda::test {
namespace {

TEST(AfterUnload, EveryCallFailsWithoutOpeningOrSendingAnything) {
  InitializedLibrary lib;
  lib.library().unload();
  ScriptedDriver& driver = lib.driver();
  driver.clear_requests();
  const int opens = driver.opens();

  EXPECT_EQ(Initial(1, 2, 3, 4), 0u);
  EXPECT_EQ(GetLastADError(), ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(driver.opens(), opens) << "Initial opened the device again after the unload";

  std::uint8_t block[100] = {5};
  EXPECT_EQ(IOCtl(100, block, 100, block), 0u);
  EXPECT_EQ(GetLastADError(), ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(RegisterNotify(0, 1, 1, 0, 0), 0u);
  EXPECT_EQ(GetLastADError(), ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(inport(0x378), 0u);
  EXPECT_EQ(GetLastADError(), ERR_DEVICE_NOT_OPEN);

  // The acquisition functions no longer count as initialised.
  EXPECT_EQ(StartIntr(1, 5, 0, 1, 1000, 0, 1), 0u);
  EXPECT_EQ(GetLastADError(), ERR_NOT_INITIALIZED);
  EXPECT_FALSE(notification_thread_alive());
  EXPECT_EQ(StopIntr(), 0u);
  EXPECT_EQ(GetLastADError(), ERR_NOT_INITIALIZED);
  std::uint8_t data[16] = {};
  EXPECT_EQ(ADResult(data), 0u);
  EXPECT_EQ(GetLastADError(), ERR_NOT_INITIALIZED);

  EXPECT_TRUE(driver.requests().empty());
  EXPECT_EQ(driver.opens(), opens);
}

}  // namespace
}  // namespace quenda::test
