// SPDX-License-Identifier: MIT
// Numbers as people write them on a command line: "1k", "2.5M", "10ms", "2s", "500u".
// Header-only, standard C++17. The same rules are implemented in the Python package and
// both are checked against tests/shared/quantity_cases.json.
//
// The grammar: a decimal number (digits, an optional fraction, no sign unless the quantity
// allows one; an exponent such as 1e-3 except in a count, where "1e3" is refused), then an optional
// SI prefix (n u m k M G; µ for u), then the quantity's unit where it has one (Hz for rates, s for
// durations). A duration of "10m" is refused: minutes or milliseconds cannot be told apart, so it
// asks for "10ms".
#ifndef QUENDA_QUANTITY_HPP
#define QUENDA_QUANTITY_HPP

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "quenda/parsed.hpp"

namespace quenda {

enum class Quantity {
  count,     // samples, a whole number: "1000", "10k"
  rate,      // Hz: "1k", "2.5MHz", "500"
  duration,  // seconds: "2s", "10ms", "1.5"
  value,     // a level in codes or volts, no unit: "2.5", "250m", "2048"
};

namespace detail {

// The power of ten of an SI prefix at the front of text, and its length in bytes (0 when
// there is none).
inline int si_prefix(std::string_view text, std::size_t& length) {
  struct Prefix {
    std::string_view symbol;
    int power;
  };
  static constexpr Prefix kPrefixes[] = {{"n", -9}, {"u", -6}, {"\xC2\xB5", -6}, {"m", -3},
                                         {"k", 3},  {"M", 6},  {"G", 9}};
  for (const Prefix& p : kPrefixes) {
    if (text.substr(0, p.symbol.size()) == p.symbol) {
      length = p.symbol.size();
      return p.power;
    }
  }
  length = 0;
  return 0;
}

// 10^n for 0 <= n <= 22, exact in a double.
inline double power_of_ten(int n) {
  double p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

inline std::string_view unit_of(Quantity q) {
  return q == Quantity::rate ? "Hz" : q == Quantity::duration ? "s" : "";
}

inline std::string quantity_examples(Quantity q) {
  switch (q) {
    case Quantity::count:
      return "a whole number such as 1000, 10k or 2.5M";
    case Quantity::rate:
      return "a rate such as 1000, 1k, 2.5k or 100kHz";
    case Quantity::duration:
      return "a duration such as 2, 2s, 10ms or 500us";
    case Quantity::value:
      return "a number such as 2.5, 250m or 2048";
  }
  return {};
}

}  // namespace detail

// Parses text as the quantity; allow_sign allows a leading '-'. A count must come out whole.
inline Parsed<double> parse_quantity(std::string_view text, Quantity q, bool allow_sign = false) {
  const std::string shown(text);
  auto refuse = [&](const std::string& why) {
    return Parsed<double>::fail(shown + ": " + why + "; give " + detail::quantity_examples(q));
  };
  std::size_t i = 0;
  bool negative = false;
  if (allow_sign && i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  // The number: digits with an optional fraction, read exactly as a decimal.
  double mantissa = 0;  // every digit, exact while there are at most 15
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    mantissa = mantissa * 10 + (text[i++] - '0');
    ++digits;
  }
  int fraction = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      mantissa = mantissa * 10 + (text[i++] - '0');
      ++fraction;
    }
    if (fraction == 0) return refuse("a decimal point needs digits after it");
  }
  if (digits == 0) return refuse("not a number");
  if (digits + static_cast<std::size_t>(fraction) > 15) return refuse("more than 15 digits");
  int exponent = 0;
  if (q != Quantity::count && i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    const bool down = text[j] == '-';
    if (text[j] == '-' || text[j] == '+') ++j;
    std::size_t exponent_digits = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9' && exponent_digits < 4) {
      exponent = exponent * 10 + (text[j++] - '0');
      ++exponent_digits;
    }
    if (exponent_digits > 0) {
      if (down) exponent = -exponent;
      i = j;
    } else {
      exponent = 0;
    }
  }
  std::size_t prefix_length = 0;
  const int power = detail::si_prefix(text.substr(i), prefix_length) - fraction + exponent;
  i += prefix_length;
  std::string_view rest = text.substr(i);
  const std::string_view unit = detail::unit_of(q);
  if (!rest.empty() && rest != unit) {
    if (unit.empty()) return refuse("\"" + std::string(rest) + "\" is not a prefix");
    return refuse("\"" + std::string(rest) + "\" is not a prefix or the unit " + std::string(unit));
  }
  if (q == Quantity::duration && prefix_length == 1 && text[i - 1] == 'm' && rest.empty()) {
    return refuse("m alone is neither minutes nor milliseconds; say ms");
  }
  // The digits as a whole number times an exact power of ten, one rounding at most: "2.5k"
  // is exactly 2500 and "10ms" the double nearest 0.01.
  const double value =
      power >= 0 ? mantissa * detail::power_of_ten(power) : mantissa / detail::power_of_ten(-power);
  if (!std::isfinite(value)) return refuse("too large");
  if (q == Quantity::count && value != std::floor(value)) return refuse("not a whole number");
  return Parsed<double>::ok(negative ? -value : value);
}

// A whole number from text with the SI prefixes of a count ("10k"), from low to high.
inline Parsed<std::int64_t> parse_count(std::string_view text, std::int64_t low, std::int64_t high,
                                        bool allow_sign = false) {
  Parsed<double> q = parse_quantity(text, Quantity::count, allow_sign);
  if (!q) return Parsed<std::int64_t>::fail(q.error);
  if (!(*q.value >= static_cast<double>(low) && *q.value <= static_cast<double>(high))) {
    return Parsed<std::int64_t>::fail(std::string(text) + ": out of range; give " +
                                      std::to_string(low) + " to " + std::to_string(high));
  }
  return Parsed<std::int64_t>::ok(static_cast<std::int64_t>(*q.value));
}

}  // namespace quenda

#endif
