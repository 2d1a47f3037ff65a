// SPDX-License-Identifier: MIT
// What the driver sees at the unload: with the card initialised, the stop request goes out
// while the device is still open, whatever state the acquisition is in. The simulated card
// would stop by itself when its session closes; the scripted driver sees every request.
#include <gtest/gtest.h>

#include <functional>

#include "acq_support.h"
#include "acquisition/notification_thread.h"
#include "support/socket_window.h"

namespace quenda::test {
namespace {

struct UnloadCase {
  const char* name;
  std::function<void(ScriptedDriver&)> before;
  std::vector<std::uint32_t> codes;  // the requests of the unload, in order
};

TEST(UnloadStop, TheStopGoesOutBeforeTheDeviceCloses) {
  const UnloadCase cases[] = {
      {"acquiring",
       [](ScriptedDriver&) { ASSERT_NE(StartIntr(1, 5, 0, 1, 1000, 0, 0), 0u); },
       {IOCTL_STOP_ACQUISITION}},
      {"acquiring with the thread in its wait",
       [](ScriptedDriver&) {
         ASSERT_NE(StartIntr(1, 5, 0, 1, 1000, 0, 1), 0u);
         ASSERT_TRUE(eventually(notification_thread_waiting));
       },
       {IOCTL_STOP_ACQUISITION}},
      {"snapshot started",
       [](ScriptedDriver&) { ASSERT_NE(StartSnapshot(1, 5, 0, 1, 1000, 0, 0, 0), 0u); },
       {IOCTL_STOP_ACQUISITION}},
      {"an earlier stop refused",
       [](ScriptedDriver& driver) {
         ASSERT_NE(StartIntr(1, 5, 0, 1, 1000, 0, 0), 0u);
         driver.script(IOCTL_STOP_ACQUISITION, Answer::refuse(3000));
         ASSERT_EQ(StopIntr(), 0u);
       },
       {IOCTL_STOP_ACQUISITION}},
      {"the unload's own stop refused",
       [](ScriptedDriver& driver) {
         ASSERT_NE(StartIntr(1, 5, 0, 1, 1000, 0, 0), 0u);
         driver.always(IOCTL_STOP_ACQUISITION, Answer::refuse(3000));
       },
       {IOCTL_STOP_ACQUISITION, IOCTL_GET_LAST_ERROR}},
      {"stopped", [](ScriptedDriver&) { ASSERT_EQ(StopIntr(), 1u); }, {IOCTL_STOP_ACQUISITION}},
  };
  for (const UnloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    InitializedLibrary lib;
    ScriptedDriver& driver = lib.driver();
    c.before(driver);
    if (testing::Test::HasFatalFailure()) return;
    driver.clear_requests();
    lib.library().unload();
    // A request after the close could not reach the driver at all: what it saw came while
    // the device was open.
    EXPECT_EQ(driver.closes(), 1);
    std::vector<std::uint32_t> codes;
    for (const Request& r : driver.requests()) codes.push_back(r.code);
    EXPECT_EQ(codes, c.codes);
    const std::vector<Request> stops = driver.requests(IOCTL_STOP_ACQUISITION);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_TRUE(stops[0].in.empty());
    EXPECT_EQ(stops[0].out_size, 0u);
    EXPECT_FALSE(notification_thread_alive());
  }
}

}  // namespace
}  // namespace quenda::test
