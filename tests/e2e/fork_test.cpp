// SPDX-License-Identifier: MIT
// A fork during an acquisition: the child has none of the parent's threads (the card's
// producer, the notification thread), so its calls find no device and its exit unloads
// nothing; it ends at once, and the parent's card runs on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "e2e/quenda_so.h"
#include "support/bounded_call.h"

namespace quenda::e2e {
namespace {

// Waits up to 5 s for a ready block and reads it; returns its header, or -1.
int read_one_block(const QuendaSo& so, std::vector<std::uint8_t>& buffer) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (so->QueryBuf() == 0) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!so->ADResult(buffer.data())) return -1;
  return buffer[0] | buffer[1] << 8;
}

TEST(Fork, TheChildEndsAtOnceAndTheParentsCardRunsOn) {
  QuendaSo so("pace=fast:10");
  ASSERT_TRUE(so.ok()) << so.error();
  ASSERT_EQ(so->Initial(0, 0, 0, 0), 1u);
  const std::uint32_t bytes = so->StartIntr(1, 100, 0, 2, 10000, 0, 1);
  ASSERT_GT(bytes, 0u);
  std::vector<std::uint8_t> buffer(bytes);
  const int before = read_one_block(so, buffer);
  ASSERT_GE(before, 0) << "no block before the fork";

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child: calls are refused (not initialised, and no device to initialise) rather
    // than run on the parent's card, and exit() runs the library's unload.
    const bool refused = so->StopIntr() == 0 && so->GetLastADError() != 0 &&
                         so->Initial(0, 0, 0, 0) == 0 && so->GetLastADError() == 2;
    std::exit(refused ? 0 : 3);
  }
  // Bounded: a child that hangs in its exit is killed, and the test fails.
  int status = -1;
  const auto deadline = std::chrono::steady_clock::now() + test::kCallBound;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "the forked child's exit did not end within " << test::kCallBound.count() << " s";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's call was not refused as it should be";

  // The parent's card still runs: blocks keep coming, in sequence after the first.
  const int after = read_one_block(so, buffer);
  ASSERT_GE(after, 0) << "no block after the child's exit: its exit stopped the card";
  EXPECT_GT(after, before);
  EXPECT_EQ(so->StopIntr(), 1u);
  test::finish_within("the parent's unload", [&] { EXPECT_TRUE(so.unload()) << so.error(); });
}

}  // namespace
}  // namespace quenda::e2e
