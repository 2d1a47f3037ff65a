// SPDX-License-Identifier: MIT
// Two application threads that break the header's one-call-at-a-time rule, through
// libquenda.so and the simulated card: each makes a long mixed sequence of starts, stops,
// block and snapshot reads, notification changes, command exchanges and port reads, all at
// once with the other. The results may be wrong (the header says so) and are not checked
// beyond their range; what must hold is that nothing crashes or hangs, that no call writes
// outside the buffer it was given (guard bytes here, and the address sanitizer in CI), and
// that the unload leaves no thread or descriptor behind.
//
// The calls race by design, so the thread sanitizer's build leaves the test out: it would
// report exactly the races that the header warns of (and a skipped test would count as a part
// left out of the run).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "e2e/process_counts.h"
#include "e2e/quenda_so.h"
#include "support/socket_window.h"

#if defined(__SANITIZE_THREAD__)
#define QUENDA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUENDA_THREAD_SANITIZER 1
#endif
#endif

#if !defined(QUENDA_THREAD_SANITIZER)
namespace quenda::e2e {
namespace {

constexpr int kCallsPerThread = 4000;
constexpr std::size_t kGuardBytes = 64;
constexpr std::uint8_t kGuard = 0xA5;

// The geometries that the starts use; every buffer is sized for the largest block and the
// largest snapshot, since a start on the other thread may change the geometry of a read.
struct Geometry {
  std::uint32_t scans, channels;
};
constexpr Geometry kGeometries[] = {{5, 1}, {10, 2}, {40, 3}, {7, 9}};
constexpr std::uint32_t kMaxSnapshotScans = 60;
constexpr std::size_t kLargestRead = 2 * kMaxSnapshotScans * 9 + 6;

// A buffer of the largest read with guard bytes after it.
class Buffer {
 public:
  Buffer() : bytes_(kLargestRead + kGuardBytes, kGuard) {}
  std::uint8_t* data() { return bytes_.data(); }
  bool guards_intact() const {
    for (std::size_t i = kLargestRead; i < bytes_.size(); ++i) {
      if (bytes_[i] != kGuard) return false;
    }
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// One application thread's calls, picked from a fixed seed. Counts what broke.
struct Caller {
  const QuendaApi& q;
  std::intptr_t window;
  std::uint32_t seed;
  int out_of_range = 0;
  int guards_broken = 0;

  void expect_flag(std::uint32_t result) { out_of_range += result > 1; }

  void run() {
    std::minstd_rand pick(seed);
    Buffer buffer;
    Buffer command;
    std::uint32_t tail = 0;
    for (int n = 0; n < kCallsPerThread; ++n) {
      const Geometry& g = kGeometries[pick() % std::size(kGeometries)];
      const std::uint32_t amp_gain = pick() % 2;
      switch (pick() % 12) {
        case 0: {
          const std::uint32_t bytes = q.StartIntr(1, g.scans, 0, g.channels, 10000, 0, amp_gain);
          out_of_range += bytes != 0 && bytes != 2 * g.scans * g.channels + 2;
          break;
        }
        case 1: {
          const std::uint32_t bytes =
              q.StartSnapshot(1, g.scans, 0, g.channels, 10000, 0, amp_gain, 0);
          out_of_range += bytes != 0 && bytes != 2 * g.scans * g.channels + 2;
          break;
        }
        case 2:
          expect_flag(q.StopIntr());
          break;
        case 3:
          q.QueryBuf();
          break;
        case 4:
          expect_flag(q.ADResult(buffer.data()));
          break;
        case 5:
          expect_flag(q.ADResultRecent(buffer.data()));
          break;
        case 6:
          expect_flag(q.GetSnapshot(buffer.data(), pick() % kMaxSnapshotScans, &tail));
          break;
        case 7:
          expect_flag(q.RegisterNotify(pick() % 4, pick() % 2 ? window : 0, 0x8000 + n % 7, 0, 0));
          break;
        case 8: {
          // A calibration read through the shared command blocks.
          std::uint8_t in[100] = {74, 0, 0, 1};
          expect_flag(q.IOCtl(100, in, 100, command.data()));
          break;
        }
        case 9: {
          std::uint16_t value = 0;
          expect_flag(q.Zor_ADR1(&value));
          break;
        }
        case 10:
          expect_flag(q.Zor_DI(pick() % 101, reinterpret_cast<std::uint16_t*>(command.data())));
          break;
        default:
          q.inportb(0x300 + pick() % 8);
          break;
      }
      guards_broken += !buffer.guards_intact() || !command.guards_intact();
    }
  }
};

TEST(OverlappingCalls, TwoThreadsBreakingTheOneCallRuleNeitherCrashNorWriteOutsideTheirBuffers) {
  start_and_end_a_thread();  // see process_counts.h
  const int descriptors_before = open_descriptors();
  const int threads_before = threads();
  {
    test::Window window;
    QuendaSo so("pace=fast:100,buffers=8");
    ASSERT_TRUE(so.ok()) << so.error();
    ASSERT_EQ(so->Initial(0, 0, 0, 0), 1u);
    Caller first{so.api(), window.window(), 1};
    Caller second{so.api(), window.window(), 2};
    std::thread other([&] { second.run(); });
    first.run();
    other.join();
    for (const Caller* c : {&first, &second}) {
      EXPECT_EQ(c->out_of_range, 0) << "results outside what the functions can return";
      EXPECT_EQ(c->guards_broken, 0) << "a call wrote past the buffer it was given";
    }
    // Back to one call at a time: the library still works and unloads cleanly.
    EXPECT_EQ(so->StopIntr(), 1u);
    for (std::uint32_t slot = 0; slot < 4; ++slot)
      EXPECT_EQ(so->RegisterNotify(slot, 0, 0, 0, 0), 1u);
    EXPECT_EQ(so->StartIntr(1, 10, 0, 2, 10000, 0, 1), 42u);
    EXPECT_EQ(so->StopIntr(), 1u);
    EXPECT_TRUE(so.unload()) << so.error();
  }
  EXPECT_EQ(open_descriptors(), descriptors_before);
  EXPECT_EQ(threads_after(threads_before), threads_before);
}

}  // namespace
}  // namespace quenda::e2e
#endif
