// SPDX-License-Identifier: MIT
#include "sim/inprocess/sim_trace_file.h"

namespace quenda::sim {

TraceFile::~TraceFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool TraceFile::open(const char* path) {
  std::lock_guard guard(lock_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path, "ab");
  return file_ != nullptr;
}

void TraceFile::write(const char* text, std::size_t length, int flags) {
  if (file_ == nullptr) return;
  if (flags & kFirst) lock_.lock();
  std::fwrite(text, 1, length, file_);
  if (flags & kLast) {
    std::fputc('\n', file_);
    std::fflush(file_);
    lock_.unlock();
  }
}

}  // namespace quenda::sim
