// SPDX-License-Identifier: MIT
#include "sim/card/sim_parse.h"

namespace quenda::sim {
namespace {

int digit_value(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

}  // namespace

bool parse_integer(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& value) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  std::uint64_t magnitude = 0;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 40;  // far beyond every key's range
  for (char c : text) {
    const int d = digit_value(c, base);
    if (d < 0) return false;
    magnitude = magnitude * base + static_cast<std::uint64_t>(d);
    if (magnitude > kLimit) return false;
  }
  const std::int64_t signed_value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (signed_value < min || signed_value > max) return false;
  value = signed_value;
  return true;
}

bool parse_decimal(std::string_view text, double max, double& value) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  if (point != std::string_view::npos && fraction.empty()) return false;
  double result = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
    if (result > max) return false;
  }
  double scale = 0.1;
  for (char c : fraction) {
    if (c < '0' || c > '9') return false;
    result += (c - '0') * scale;
    scale /= 10;
  }
  if (result > max) return false;
  value = result;
  return true;
}

}  // namespace quenda::sim
