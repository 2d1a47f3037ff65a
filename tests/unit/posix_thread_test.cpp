// SPDX-License-Identifier: MIT
// Threads of the POSIX platform layer: each started thread can be joined, and a start that
// finds no slot left starts nothing instead of a thread nobody could join.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace quenda::platform {
namespace {

struct Gate {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  int ran = 0;
};

std::uint32_t wait_at_gate(void* parameter) {
  auto& gate = *static_cast<Gate*>(parameter);
  std::unique_lock guard(gate.lock);
  ++gate.ran;
  gate.opened.wait(guard, [&] { return gate.open; });
  return 0;
}

TEST(PosixThread, AStartWithNoSlotLeftStartsNothingAndEveryOtherThreadJoins) {
  Gate gate;
  std::vector<Handle> started;
  for (;;) {
    Handle thread = thread_start(wait_at_gate, &gate);
    if (thread == kNullHandle) break;
    started.push_back(thread);
    ASSERT_LT(started.size(), 1000u) << "the thread table never fills";
  }
  EXPECT_FALSE(started.empty());
  EXPECT_EQ(thread_start(wait_at_gate, &gate), kNullHandle);
  {
    std::lock_guard guard(gate.lock);
    gate.open = true;
  }
  gate.opened.notify_all();
  for (Handle thread : started) thread_join(thread);
  std::lock_guard guard(gate.lock);
  EXPECT_EQ(gate.ran, static_cast<int>(started.size()));  // the refused starts ran nothing
}

}  // namespace
}  // namespace quenda::platform
