// SPDX-License-Identifier: MIT
// Counts of this process's open descriptors and threads, for tests that check that the
// library leaves none behind.
//
// A joined thread may still be listed for a moment: join returns when the thread has
// cleared its id, and the kernel removes its entry in /proc/self/task a little later (much
// later on a loaded machine). So the counts wait, with a deadline, for threads that are
// known to have ended: a thread that was left running stays counted and fails the test.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace quenda::e2e {

// Long enough for any scheduler; a thread left behind by the library never goes away.
inline constexpr auto kThreadGoneDeadline = std::chrono::seconds(10);

inline int entries_in(const char* folder) {
  DIR* dir = opendir(folder);
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* e = readdir(dir)) count += e->d_name[0] != '.';
  closedir(dir);
  return count;  // the descriptor opendir used is closed again, so it is not counted
}

inline int open_descriptors() {
  return entries_in("/proc/self/fd");
}

inline int threads() {
  return entries_in("/proc/self/task");
}

// Starts and joins one thread, and waits until it is no longer listed. Call it before the
// first count: a runtime may start a helper thread of its own at the first thread (the
// thread sanitizer does).
inline void start_and_end_a_thread() {
  pid_t tid = 0;
  std::thread([&tid] { tid = gettid(); }).join();
  const std::string entry = "/proc/self/task/" + std::to_string(tid);
  const auto deadline = std::chrono::steady_clock::now() + kThreadGoneDeadline;
  struct stat seen {};
  while (stat(entry.c_str(), &seen) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The number of threads once those that ended have gone, waiting until there are no more
// than `expected` or the deadline passes.
inline int threads_after(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + kThreadGoneDeadline;
  int now = threads();
  while (now > expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    now = threads();
  }
  return now;
}

}  // namespace quenda::e2e
