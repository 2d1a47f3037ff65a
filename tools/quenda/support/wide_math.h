// SPDX-License-Identifier: MIT
// a x b / d over the full 128-bit product, on every target: 32-bit x86 (the Windows build)
// has no 128-bit integer type.
#ifndef QUENDA_TOOL_SUPPORT_WIDE_MATH_H
#define QUENDA_TOOL_SUPPORT_WIDE_MATH_H

#include <cstdint>

namespace quenda_tool {

// floor(a x b / d) for d > 0, by restoring division of the 128-bit product; the quotient
// must fit 64 bits.
constexpr std::uint64_t mul_div_floor_portable(std::uint64_t a, std::uint64_t b, std::uint64_t d) {
  const std::uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
  const std::uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
  const std::uint64_t ll = a_lo * b_lo, lh = a_lo * b_hi, hl = a_hi * b_lo, hh = a_hi * b_hi;
  const std::uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  const std::uint64_t lo = (mid << 32) | (ll & 0xFFFFFFFFu);
  const std::uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  std::uint64_t quotient = 0, remainder = 0;
  for (int bit = 127; bit >= 0; --bit) {
    const bool carry = (remainder >> 63) != 0;
    const std::uint64_t next = bit >= 64 ? hi >> (bit - 64) : lo >> bit;
    remainder = (remainder << 1) | (next & 1);
    quotient <<= 1;
    if (carry || remainder >= d) {
      remainder -= d;
      quotient |= 1;
    }
  }
  return quotient;
}

constexpr std::uint64_t mul_div_floor(std::uint64_t a, std::uint64_t b, std::uint64_t d) {
#if defined(__SIZEOF_INT128__)
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b / d);
#else
  return mul_div_floor_portable(a, b, d);
#endif
}

}  // namespace quenda_tool

#endif
