#include "output/npy_format.h"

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
  header += static_cast<char>(text.size() & 0xFF);
  header += static_cast<char>(text.size() >> 8);
  return header + text;
}

}  // namespace quenda_tool
