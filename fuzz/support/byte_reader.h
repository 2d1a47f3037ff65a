// SPDX-License-Identifier: MIT
// Reads fuzz input front to back: bytes and little-endian integers, zeros once the input is
// used up. Reading forwards keeps hand-written seed inputs readable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenda::fuzz {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool exhausted() const { return at_ >= size_; }
  std::size_t remaining() const { return exhausted() ? 0 : size_ - at_; }

  std::uint8_t byte() { return exhausted() ? 0 : data_[at_++]; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
  std::uint32_t u32() { return u16() | static_cast<std::uint32_t>(u16()) << 16; }

  // Splits off the next count bytes (fewer when the input ends) as a reader of their own.
  ByteReader take(std::size_t count) {
    const std::size_t n = count < remaining() ? count : remaining();
    ByteReader part(data_ + at_, n);
    at_ += n;
    return part;
  }

  // Copies up to count bytes to out; returns how many were copied.
  std::size_t copy_to(std::uint8_t* out, std::size_t count) {
    std::size_t n = 0;
    for (; n < count && !exhausted(); ++n) out[n] = data_[at_++];
    return n;
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t at_ = 0;
};

}  // namespace quenda::fuzz
