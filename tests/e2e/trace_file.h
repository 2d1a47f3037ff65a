// SPDX-License-Identifier: MIT
// A request trace of the simulated card in a file of its own: pass setting() in QM3816_SIM
// ("trace=PATH") and read the lines the card wrote. The file is removed at the end.
#pragma once

#include <string>
#include <vector>

namespace quenda::e2e {

class TraceFile {
 public:
  TraceFile();
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  const std::string& path() const { return path_; }
  // "trace=PATH", to join with the other settings.
  std::string setting() const { return "trace=" + path_; }
  // Every line written so far, without line ends.
  std::vector<std::string> lines() const;
  // Lines that start with prefix (e.g. "0x22202C").
  std::vector<std::string> lines_starting(const std::string& prefix) const;

 private:
  std::string path_;
};

// Lower-case hex of bytes without separators, as the trace writes them.
std::string hex(const void* data, std::size_t size);

}  // namespace quenda::e2e
