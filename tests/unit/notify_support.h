// SPDX-License-Identifier: MIT
// Driving the notification thread from a test: signals of ReadyEvent, and waits for the
// thread's state that return as soon as it is reached.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "acquisition/notification_thread.h"
#include "core/library_state.h"
#include "platform/platform.h"
#include "support/socket_window.h"

namespace quenda::test {

inline void signal_ready() {
  ASSERT_TRUE(platform::event_set(state().ReadyEvent.load())) << "no ready event";
}

// Waits until the thread is back in its wait after its last wake-up.
inline void expect_waiting() {
  ASSERT_TRUE(eventually(notification_thread_waiting))
      << "the notification thread did not come back to its wait";
}

// Signals ReadyEvent and waits until the thread has made the pass that the signal causes: it
// is back in its wait, or it ended after that pass. Whatever the pass posted is in the
// windows then, so the test takes it without waiting and a missing message fails at once,
// not after a receive's bound. Call it with the thread in its wait (or with no thread).
inline void signal_and_await_pass() {
  const std::uint32_t wakeups = notification_thread_wakeups();
  signal_ready();
  ASSERT_TRUE(eventually([wakeups] {
    return notification_thread_wakeups() != wakeups &&
           (notification_thread_waiting() || !notification_thread_alive());
  })) << "the signal made no pass";
}

}  // namespace quenda::test
