// SPDX-License-Identifier: MIT
// Filling the platform layer's fixed tables: each helper takes entries until the table
// refuses one (or kMoreThanAnyTable were taken, when it never does) and returns them in the
// order they were handed out.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/platform.h"
#include "support/bounded_call.h"
#include "transport/transport.h"

namespace quenda::test {

inline constexpr std::size_t kMoreThanAnyTable = 10000;

inline std::vector<platform::Handle> fill_event_table() {
  std::vector<platform::Handle> events;
  for (platform::Handle e; events.size() < kMoreThanAnyTable &&
                           (e = platform::event_create()) != platform::kNullHandle;) {
    events.push_back(e);
  }
  return events;
}

// Threads running proc(parameter); a proc that waits (ThreadGate::wait_at) keeps them alive.
inline std::vector<platform::Handle> fill_thread_table(platform::ThreadProc proc, void* parameter) {
  std::vector<platform::Handle> threads;
  for (platform::Handle t;
       threads.size() < kMoreThanAnyTable &&
       (t = platform::thread_start(proc, parameter)) != platform::kNullHandle;) {
    threads.push_back(t);
  }
  return threads;
}

// Joins every thread, all of them under one bound.
inline void join_all(const std::vector<platform::Handle>& threads) {
  finish_within("the joins", [&threads] {
    for (platform::Handle t : threads) platform::thread_join(t);
  });
}

// Sessions of the device driver that is set.
inline std::vector<platform::Handle> fill_session_table() {
  std::vector<platform::Handle> sessions;
  for (platform::Handle d;
       sessions.size() < kMoreThanAnyTable &&
       (d = transport::device_open("\\\\.\\QM3816")) != platform::kInvalidHandle;) {
    sessions.push_back(d);
  }
  return sessions;
}

}  // namespace quenda::test
