// SPDX-License-Identifier: MIT
// A caller buffer of an exact size whose last byte lies just before a page that is not
// mapped: a write (or read) past the end faults at once, whatever writes it (the driver's
// copy, the conversion, a memcpy the sanitizer does not watch). Guard bytes before the
// buffer, on the same mapping, show a write before it. Sized as an application sizes its
// block buffers: from what the library told it, never from the library's own state.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "fuzz/support/guarded_buffer.h"

namespace quenda::fuzz {

// The guard bytes and their value are those of GuardedBuffer.
class PageGuardedBuffer {
 public:
  static constexpr std::size_t kLeadBytes = GuardedBuffer::kGuardBytes;
  static constexpr std::uint8_t kGuard = GuardedBuffer::kGuard;

  // size bytes filled with fill, ending where the unmapped page begins.
  explicit PageGuardedBuffer(std::size_t size, std::uint8_t fill = 0xEE) : size_(size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t used = ((size + kLeadBytes + page - 1) / page) * page;
    mapped_ = used + page;
    void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    FUZZ_REQUIRE(base != MAP_FAILED && "no memory for a guarded buffer");
    base_ = static_cast<std::uint8_t*>(base);
    FUZZ_REQUIRE(mprotect(base_ + used, page, PROT_NONE) == 0);
    data_ = base_ + used - size;
    std::memset(data_ - kLeadBytes, kGuard, kLeadBytes);
    std::memset(data_, fill, size);
  }
  ~PageGuardedBuffer() { munmap(base_, mapped_); }
  PageGuardedBuffer(const PageGuardedBuffer&) = delete;
  PageGuardedBuffer& operator=(const PageGuardedBuffer&) = delete;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Aborts when a guard byte before the buffer changed (past it, the page faults).
  void check() const {
    for (std::size_t i = 1; i <= kLeadBytes; ++i) {
      FUZZ_REQUIRE(data_[-static_cast<std::ptrdiff_t>(i)] == kGuard && "written before the buffer");
    }
  }

 private:
  std::size_t size_;
  std::size_t mapped_ = 0;
  std::uint8_t* base_ = nullptr;
  std::uint8_t* data_ = nullptr;
};

}  // namespace quenda::fuzz
