// SPDX-License-Identifier: MIT
// The size a PNG file declares, read from its header.
#ifndef QUENDA_TOOL_TESTS_PNG_SIZE_H
#define QUENDA_TOOL_TESTS_PNG_SIZE_H

#include <cstdint>
#include <string>

namespace quenda_tool_tests {

struct PngSize {
  bool valid = false;
  std::uint32_t width = 0, height = 0;
};

PngSize png_size(const std::string& file);

}  // namespace quenda_tool_tests

#endif
