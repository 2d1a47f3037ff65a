// SPDX-License-Identifier: MIT
// Number parsing for the settings: strict, whole-text, no locale.
#pragma once

#include <cstdint>
#include <string_view>

#include "sim/card/sim_fixed.h"

namespace quenda::sim {

// Decimal or 0x hexadecimal, with an optional leading '-'; false unless the whole text is a
// number from min to max.
bool parse_integer(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& value);

// Decimal with an optional fraction ("12", "0.5"); false unless the whole text is one, from
// 0 to max.
bool parse_decimal(std::string_view text, double max, double& value);

// The parts of text between separators, in order; false when there are more than parts
// holds.
template <std::size_t N>
bool split(std::string_view text, char separator, FixedList<std::string_view, N>& parts) {
  parts.clear();
  while (true) {
    const std::size_t at = text.find(separator);
    if (!parts.push_back(text.substr(0, at))) return false;
    if (at == std::string_view::npos) return true;
    text.remove_prefix(at + 1);
  }
}

}  // namespace quenda::sim
