// SPDX-License-Identifier: MIT
#include "e2e/trace_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quenda::e2e {

TraceFile::TraceFile() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quenda-trace-XXXXXX").string();
  int fd = mkstemp(pattern.data());
  if (fd >= 0) close(fd);
  path_ = pattern;
}

TraceFile::~TraceFile() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::vector<std::string> TraceFile::lines() const {
  std::vector<std::string> out;
  std::ifstream file(path_);
  for (std::string line; std::getline(file, line);) out.push_back(line);
  return out;
}

std::vector<std::string> TraceFile::lines_starting(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : lines()) {
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  }
  return out;
}

std::string hex(const void* data, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace quenda::e2e
