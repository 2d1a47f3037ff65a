// SPDX-License-Identifier: MIT
// Little-endian reads and writes for the byte layouts that the card and the library hand out
// (the configuration record, the calibration words, the words of a block), and for the
// layouts built on them. The C++ API's one place for byte order; standard C++ only.
#ifndef QUENDA_BYTES_HPP
#define QUENDA_BYTES_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace quenda {

// Reads sizeof(value) bytes at `at`, lowest first, into an integer (signed: two's
// complement) or a byte array.
template <class Integer>
constexpr void get_le(const std::uint8_t* at, Integer& value) {
  static_assert(std::is_integral_v<Integer>, "get_le reads integers");
  std::make_unsigned_t<Integer> bits = 0;
  for (std::size_t i = 0; i < sizeof value; ++i) {
    bits = static_cast<decltype(bits)>(bits | static_cast<decltype(bits)>(at[i]) << (8 * i));
  }
  value = static_cast<Integer>(bits);
}
template <std::size_t N>
constexpr void get_le(const std::uint8_t* at, std::array<std::uint8_t, N>& bytes) {
  for (std::size_t i = 0; i < N; ++i) bytes[i] = at[i];
}

constexpr std::uint16_t le16(const std::uint8_t* p) {
  std::uint16_t value = 0;
  get_le(p, value);
  return value;
}
constexpr std::uint32_t le32(const std::uint8_t* p) {
  std::uint32_t value = 0;
  get_le(p, value);
  return value;
}

// Writes value's sizeof(value) bytes at `at`, lowest first.
template <class Unsigned>
constexpr void put_le(std::uint8_t* at, Unsigned value) {
  static_assert(std::is_unsigned_v<Unsigned>, "put_le writes unsigned values");
  for (std::size_t i = 0; i < sizeof value; ++i) {
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Block words arrive little-endian; on a big-endian host they are turned around in place.
inline void words_from_little_endian(std::uint16_t* words, std::size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (std::size_t i = 0; i < count; ++i) {
    words[i] = static_cast<std::uint16_t>(words[i] << 8 | words[i] >> 8);
  }
#else
  (void)words;
  (void)count;
#endif
}

}  // namespace quenda

#endif
