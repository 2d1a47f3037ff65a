// SPDX-License-Identifier: MIT
// A caller buffer of an exact stated size with guard bytes on both sides, so that a write
// before or past the stated size is seen even where no sanitizer would catch it (a driver
// writing through memcpy into the middle of a larger allocation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/require.h"

namespace quenda::fuzz {

class GuardedBuffer {
 public:
  static constexpr std::size_t kGuardBytes = 32;
  static constexpr std::uint8_t kGuard = 0xA5;

  // size bytes filled with fill, guards around them.
  explicit GuardedBuffer(std::size_t size, std::uint8_t fill = 0xEE)
      : bytes_(size + 2 * kGuardBytes, kGuard), size_(size) {
    for (std::size_t i = 0; i < size; ++i) bytes_[kGuardBytes + i] = fill;
  }

  std::uint8_t* data() { return bytes_.data() + kGuardBytes; }
  std::size_t size() const { return size_; }

  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(data());
  }

  // Aborts when any guard byte changed.
  void check() const {
    for (std::size_t i = 0; i < kGuardBytes; ++i) {
      FUZZ_REQUIRE(bytes_[i] == kGuard && "written before the buffer");
      FUZZ_REQUIRE(bytes_[kGuardBytes + size_ + i] == kGuard && "written past the buffer");
    }
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t size_;
};

}  // namespace quenda::fuzz
