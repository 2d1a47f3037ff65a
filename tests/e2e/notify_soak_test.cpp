// SPDX-License-Identifier: MIT
// A soak of notification teardown through libquenda.so and the simulated card: cycle after
// cycle of start, read, stop, slot off and socket close, in the header's order, with new
// sockets each time, so that every cycle's sockets take the descriptor numbers that the last
// cycle closed. The run is bounded in time (a few seconds; fewer cycles under a sanitizer).
//
// What must hold:
//  - each cycle registers its own message number, so a record that a socket receives with
//    another cycle's number is a post that reached a window after its slot was switched off
//    (through a reused descriptor); a socket that was never registered receives nothing;
//  - descriptors and threads are the same after the unload as before the load.
// The deterministic test of the post that is under way during RegisterNotify is
// tests/unit/notify_teardown_test.cpp; this one shows the whole order working at length,
// and under ThreadSanitizer (CI runs the suite so) that the close never races the post.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/process_counts.h"
#include "e2e/quenda_so.h"
#include "support/socket_window.h"

namespace quenda::e2e {
namespace {

using test::Window;

constexpr auto kSoakTime = std::chrono::milliseconds(2500);
constexpr int kMaxCycles = 20000;
constexpr std::uint32_t kFirstMessage = 0x9000;

TEST(NotifySoak, TeardownCyclesPostOnlyToRegisteredSocketsAndLeakNothing) {
  start_and_end_a_thread();  // see process_counts.h
  const int descriptors_before = open_descriptors();
  const int threads_before = threads();
  int cycles = 0;
  int records = 0;
  int misdirected = 0;
  {
    QuendaSo so("pace=fast:1000,buffers=16");
    ASSERT_TRUE(so.ok()) << so.error();
    ASSERT_EQ(so->Initial(0, 0, 0, 0), 1u);
    std::vector<std::uint8_t> block(22);
    // A socket opened after the last cycle's close and never registered: it takes a number
    // that a registered socket had, and must never receive anything.
    auto bystander = std::make_unique<Window>();
    const auto until = std::chrono::steady_clock::now() + kSoakTime;
    while (cycles < kMaxCycles && std::chrono::steady_clock::now() < until) {
      const std::uint32_t message = kFirstMessage + static_cast<std::uint32_t>(cycles);
      {
        Window window;
        ASSERT_EQ(so->RegisterNotify(0, window.window(), message, 0, 0), 1u);
        ASSERT_EQ(so->StartIntr(1, 10, 0, 1, 10000, 0, 0), 22u) << so->GetLastADError();
        ASSERT_TRUE(window.wait_readable()) << "no message in cycle " << cycles;
        for (std::uint16_t ready = so->QueryBuf(); ready > 0; --ready) {
          ASSERT_EQ(so->ADResult(block.data()), 1u) << so->GetLastADError();
        }
        ASSERT_EQ(so->StopIntr(), 1u);
        ASSERT_EQ(so->RegisterNotify(0, 0, 0, 0, 0), 1u);
        // The registered end goes first, before anything is received: nothing but the
        // library's own promise orders this close after the notification thread's posts.
        window.close_posting_end();
        for (std::uint32_t got : window.queued_messages()) {
          ++records;
          if (got != message) ++misdirected;
          EXPECT_EQ(got, message) << "cycle " << cycles << " received a record of cycle "
                                  << static_cast<int>(got - kFirstMessage);
        }
      }
      const std::vector<std::uint32_t> stray = bystander->queued_messages();
      misdirected += static_cast<int>(stray.size());
      EXPECT_TRUE(stray.empty()) << "a socket that was never registered received " << stray.size()
                                 << " records, in cycle " << cycles;
      bystander = std::make_unique<Window>();
      ++cycles;
    }
    bystander.reset();
    EXPECT_TRUE(so.unload()) << so.error();
  }
  EXPECT_EQ(open_descriptors(), descriptors_before);
  EXPECT_EQ(threads_after(threads_before), threads_before);
  // The figures of the run, for the record.
  std::printf(
      "soak: %d cycles, %d records, %d misdirected; descriptors %d before, %d after; "
      "threads %d before, %d after\n",
      cycles, records, misdirected, descriptors_before, open_descriptors(), threads_before,
      threads());
  RecordProperty("cycles", cycles);
}

}  // namespace
}  // namespace quenda::e2e
