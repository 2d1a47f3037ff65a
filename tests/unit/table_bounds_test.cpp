// SPDX-License-Identifier: MIT
// The edges of the platform layer's fixed tables: the handle tables behind events and threads
// and the table of open device sessions. Each is filled, its last entry used, and the handle
// one past its end, like every other handle that is not in the table, is refused without a
// touch of memory outside it. The sanitizer builds run this too: an index one past the end
// is reported there even where the plain build happens to read harmless bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "protocol/control_codes.h"
#include "support/bounded_call.h"
#include "support/scripted_driver.h"
#include "support/table_fill.h"
#include "support/thread_gate.h"
#include "transport/inprocess/device_driver.h"

namespace quenda::test {
namespace {

using platform::Handle;
using platform::kInvalidHandle;
using platform::kNullHandle;

// Handles near a table's edges that it never handed out: one and two past the last entry,
// between two entries, and just below the first.
std::vector<Handle> strangers(const std::vector<Handle>& table) {
  const Handle first = table.front(), last = table.back();
  return {last + 4, last + 8, last + 2, first - 4, first - 1, first + 1};
}

TEST(TableBounds, EventsUpToTheLastEntryAndNoneBeyond) {
  const std::vector<Handle> events = fill_event_table();
  ASSERT_GE(events.size(), 2u);
  ASSERT_LT(events.size(), kMoreThanAnyTable) << "the event table never fills";
  EXPECT_EQ(platform::event_create(), kNullHandle);
  for (Handle e : {events.front(), events.back()}) {
    EXPECT_TRUE(platform::event_set(e));
    EXPECT_TRUE(platform::event_wait(e));
    EXPECT_EQ(platform::event_from_driver_id(platform::event_driver_id(e)), e);
  }
  for (Handle stranger : strangers(events)) {
    SCOPED_TRACE(testing::Message() << "handle 0x" << std::hex << stranger);
    EXPECT_FALSE(platform::event_set(stranger));
    EXPECT_FALSE(platform::event_wait(stranger));
    EXPECT_EQ(platform::event_from_driver_id(static_cast<std::uint32_t>(stranger)), kNullHandle);
    platform::event_close(stranger);
  }
  // The last entry, given back, is the one handed out next.
  platform::event_close(events.back());
  EXPECT_EQ(platform::event_create(), events.back());
  for (Handle e : events) platform::event_close(e);
}

TEST(TableBounds, ThreadsUpToTheLastEntryAndNoneBeyond) {
  ThreadGate gate;
  auto run_nothing = [](void*) -> std::uint32_t { return 0; };
  const std::vector<Handle> threads = fill_thread_table(ThreadGate::wait_at, &gate);
  ASSERT_GE(threads.size(), 2u);
  ASSERT_LT(threads.size(), kMoreThanAnyTable) << "the thread table never fills";
  // Joins of handles that are not in the table return at once and release nothing.
  for (Handle stranger : strangers(threads)) {
    SCOPED_TRACE(testing::Message() << "handle 0x" << std::hex << stranger);
    finish_within("a join of a stranger", [stranger] { platform::thread_join(stranger); });
  }
  EXPECT_EQ(platform::thread_start(run_nothing, nullptr), kNullHandle);
  gate.open();
  join_all(threads);
  // Every entry given back is handed out again, in the same order, the last one too.
  const std::vector<Handle> refill = fill_thread_table(run_nothing, nullptr);
  EXPECT_EQ(refill, threads);
  join_all(refill);
}

TEST(TableBounds, DeviceSessionsUpToTheLastEntryAndNoneBeyond) {
  ScriptedDriver driver;
  transport::set_device_driver(&driver);
  const std::vector<Handle> devices = fill_session_table();
  ASSERT_GE(devices.size(), 2u);
  ASSERT_LT(devices.size(), kMoreThanAnyTable) << "the session table never fills";
  EXPECT_EQ(transport::device_open("\\\\.\\QM3816"), kInvalidHandle);
  std::uint8_t out[4] = {};
  for (Handle d : {devices.front(), devices.back()}) {
    EXPECT_TRUE(transport::device_control(d, IOCTL_QUERY_BUFFER, nullptr, 0, out, 2));
  }
  for (Handle stranger : strangers(devices)) {
    SCOPED_TRACE(testing::Message() << "handle 0x" << std::hex << stranger);
    EXPECT_FALSE(transport::device_control(stranger, IOCTL_QUERY_BUFFER, nullptr, 0, out, 2));
    transport::device_close(stranger);
  }
  EXPECT_EQ(driver.closes(), 0) << "a stranger's close closed a session";
  EXPECT_EQ(driver.requests().size(), 2u);
  // The last entry, given back, is the one handed out next.
  transport::device_close(devices.back());
  EXPECT_EQ(transport::device_open("\\\\.\\QM3816"), devices.back());
  for (Handle d : devices) transport::device_close(d);
  EXPECT_EQ(driver.closes(), driver.opens());
  transport::set_device_driver(nullptr);
}

}  // namespace
}  // namespace quenda::test
