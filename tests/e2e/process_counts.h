// SPDX-License-Identifier: MIT
// Counts of this process's open descriptors and threads, for tests that check that the
// library leaves none behind. Start and join one thread before the first count: a runtime
// may start a helper thread of its own at the first thread (the thread sanitizer does).
#pragma once

#include <dirent.h>

namespace quenda::e2e {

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

}  // namespace quenda::e2e
