// SPDX-License-Identifier: MIT
#include "output/npy_format.h"

#include "quenda_bytes.hpp"

namespace quenda_tool {

std::string npy_header(const char* descr, std::uint64_t rows, unsigned columns) {
  std::string text = std::string("{'descr': '") + descr + "', 'fortran_order': False, 'shape': (" +
                     std::to_string(rows) + ", " + std::to_string(columns) + "), }";
  const std::size_t prefix = 10;  // magic (6), version (2), text length (2)
  text.resize(kNpyHeaderBytes - prefix - 1, ' ');
  text += '\n';
  std::string header = "\x93NUMPY";
  header += '\x01';
  header += '\x00';
  std::uint8_t length[2];
  quenda::put_le(length, static_cast<std::uint16_t>(text.size()));
  header.append(reinterpret_cast<const char*>(length), sizeof length);
  return header + text;
}

}  // namespace quenda_tool
