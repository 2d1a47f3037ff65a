// SPDX-License-Identifier: MIT
// The in-process card's trace file: the lines of the card's trace appended to a file, each
// flushed as soon as it ends; one line at a time.
#pragma once

#include <cstdio>
#include <mutex>

#include "sim/card/sim_trace.h"

namespace quenda::sim {

class TraceFile final : public TraceSink {
 public:
  TraceFile() = default;
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Opens path for appending; false when it cannot be opened.
  bool open(const char* path);
  bool is_open() const { return file_ != nullptr; }

  void write(const char* text, std::size_t length, int flags) override;

 private:
  std::recursive_mutex lock_;  // held from a line's first piece to its last
  std::FILE* file_ = nullptr;
};

}  // namespace quenda::sim
