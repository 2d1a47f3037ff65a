// SPDX-License-Identifier: MIT
// Runs longer than any of the library's fixed tables: the POSIX handle tables behind threads
// and events, and the table of open device sessions. Every restart and every load must give
// its entries back, so that the last of hundreds notifies like the first and nothing is left.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "acq_support.h"
#include "acquisition/notification_thread.h"
#include "notify_support.h"
#include "support/socket_window.h"
#include "support/table_fill.h"
#include "support/thread_gate.h"
#include "transport/inprocess/device_driver.h"

namespace quenda::test {
namespace {

// Well past every table: 64 threads, 256 events, 64 device sessions.
constexpr int kRounds = 300;
constexpr std::uint32_t kMessage = 0x0401;

// How many more entries each table takes, found by filling it and giving everything back.
struct FreeEntries {
  std::size_t threads = 0, events = 0, sessions = 0;
  bool operator==(const FreeEntries&) const = default;
};

std::ostream& operator<<(std::ostream& os, const FreeEntries& f) {
  return os << f.threads << " threads, " << f.events << " events, " << f.sessions << " sessions";
}

std::size_t free_thread_entries() {
  ThreadGate gate;
  const std::vector<Handle> started = fill_thread_table(ThreadGate::wait_at, &gate);
  gate.open();
  join_all(started);
  return started.size();
}

std::size_t free_event_entries() {
  const std::vector<Handle> created = fill_event_table();
  for (Handle e : created) platform::event_close(e);
  return created.size();
}

std::size_t free_session_entries() {
  ScriptedDriver driver;
  transport::set_device_driver(&driver);
  const std::vector<Handle> opened = fill_session_table();
  for (Handle d : opened) transport::device_close(d);
  transport::set_device_driver(nullptr);
  return opened.size();
}

FreeEntries free_entries() {
  return {free_thread_entries(), free_event_entries(), free_session_entries()};
}

// One start and the message of one signal; the thread is back in its wait afterwards.
void start_and_notify(Window& window) {
  ASSERT_NE(StartIntr(1, 5, 0, 1, 1000, 0, 0), 0u);
  // A start whose thread could not be created still succeeds, without messages: see it here
  // rather than by a message that never comes.
  ASSERT_TRUE(notification_thread_alive()) << "no notification thread";
  ASSERT_TRUE(eventually(notification_thread_waiting)) << "the thread never came to its wait";
  signal_and_await_pass();
  ASSERT_EQ(window.queued_messages(), std::vector<std::uint32_t>{kMessage});
  ASSERT_TRUE(notification_thread_waiting()) << "the thread ended";
}

// Then a stop, whose next signal makes the last pass, after which the thread ends.
void start_notify_and_stop(Window& window) {
  start_and_notify(window);
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(StopIntr(), 1u);
  signal_and_await_pass();
  ASSERT_EQ(window.queued_messages(), std::vector<std::uint32_t>{kMessage}) << "last pass";
  ASSERT_FALSE(notification_thread_alive()) << "the thread stayed";
}

TEST(LongRuns, HundredsOfRestartsInOneLoadEachNotifyAndLeaveNothing) {
  const FreeEntries before = free_entries();
  {
    Window window;
    InitializedLibrary lib;
    ASSERT_EQ(RegisterNotify(0, window.window(), kMessage, 0, 0), 1u);
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(testing::Message() << "restart " << round);
      start_notify_and_stop(window);
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(window.drain(), 0);
  }
  EXPECT_EQ(free_entries(), before) << "entries left after " << kRounds << " restarts";
}

TEST(LongRuns, HundredsOfLoadsEachNotifyAndLeaveNothing) {
  const FreeEntries before = free_entries();
  Window window;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "load " << round);
    InitializedLibrary lib;
    ASSERT_EQ(lib.driver().opens(), 1);
    ASSERT_NE(state().ReadyEvent.load(), kNullHandle) << "no ready event";
    ASSERT_EQ(RegisterNotify(0, window.window(), kMessage, 0, 0), 1u);
    // Acquiring at the unload: the unload itself ends the thread.
    start_and_notify(window);
    if (HasFatalFailure()) return;
    lib.library().unload();
    ASSERT_FALSE(notification_thread_alive());
  }
  EXPECT_EQ(window.drain(), 0);
  EXPECT_EQ(free_entries(), before) << "entries left after " << kRounds << " loads";
}

}  // namespace
}  // namespace quenda::test
