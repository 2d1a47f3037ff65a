// SPDX-License-Identifier: MIT
// The header of a .npy file (format version 1.0): the magic string, the version, the length
// of the header text, and a Python dict literal with the element type, the order and the
// shape, padded with spaces to a fixed length so that the shape can be rewritten in place.
#ifndef QUENDA_TOOL_NPY_FORMAT_H
#define QUENDA_TOOL_NPY_FORMAT_H

#include <cstdint>
#include <string>

namespace quenda_tool {

// The header's size: magic, version, length and the padded text, a multiple of 64 as the
// format asks, and room for any 64-bit row count.
constexpr std::size_t kNpyHeaderBytes = 128;

// descr: a numpy type string such as "<u2" or "<f4". The array is C order, rows x columns.
std::string npy_header(const char* descr, std::uint64_t rows, unsigned columns);

}  // namespace quenda_tool

#endif
