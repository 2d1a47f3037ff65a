// SPDX-License-Identifier: MIT
// The result of parsing a user's text: the value, or the message that says what does not
// parse and what would. Nothing in the parsers throws; each front end raises in its own way.
#ifndef QUENDA_PARSED_HPP
#define QUENDA_PARSED_HPP

#include <optional>
#include <string>
#include <utility>

namespace quenda {

template <class T>
struct Parsed {
  std::optional<T> value;
  std::string error;  // empty when value holds

  static Parsed ok(T v) { return Parsed{std::move(v), {}}; }
  static Parsed fail(std::string why) { return Parsed{std::nullopt, std::move(why)}; }
  explicit operator bool() const noexcept { return value.has_value(); }
};

}  // namespace quenda

#endif
