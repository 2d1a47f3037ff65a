// Little-endian reads of the byte layouts the card and the library hand out.
#ifndef QUENDA_TOOL_LE_BYTES_H
#define QUENDA_TOOL_LE_BYTES_H

#include <cstdint>

namespace quenda_tool {

inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace quenda_tool

#endif
