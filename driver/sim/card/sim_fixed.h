// SPDX-License-Identifier: MIT
// Fixed-size containers for the card's freestanding code: a list and a text that live inside
// their owner, allocate nothing and never throw. A full one refuses what does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quenda::sim {

template <typename T, std::size_t N>
class FixedList {
 public:
  static constexpr std::size_t kCapacity = N;

  // False, leaving the list as it was, when it is full.
  bool push_back(const T& value) {
    if (size_ == N) return false;
    items_[size_++] = value;
    return true;
  }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  T* begin() { return items_; }
  T* end() { return items_ + size_; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + size_; }

 private:
  T items_[N] = {};
  std::size_t size_ = 0;
};

// Text of at most N characters, always NUL-terminated. append() keeps what fits and reports
// whether all of it did.
template <std::size_t N>
class FixedText {
 public:
  static constexpr std::size_t kCapacity = N;

  FixedText() = default;
  explicit FixedText(std::string_view text) { append(text); }

  bool assign(std::string_view text) {
    clear();
    return append(text);
  }
  bool append(std::string_view text) {
    bool whole = true;
    for (char c : text) {
      if (size_ == N) {
        whole = false;
        break;
      }
      text_[size_++] = c;
    }
    text_[size_] = 0;
    return whole;
  }
  bool append(char c) { return append(std::string_view(&c, 1)); }
  bool append_number(std::int64_t value) {
    char digits[24];
    std::size_t count = 0;
    const bool negative = value < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : value;
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    bool whole = !negative || append('-');
    while (count > 0) whole = append(digits[--count]) && whole;
    return whole;
  }
  void clear() {
    size_ = 0;
    text_[0] = 0;
  }
  const char* c_str() const { return text_; }
  std::string_view view() const { return {text_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }

 private:
  char text_[N + 1] = {};
  std::size_t size_ = 0;
};

}  // namespace quenda::sim
