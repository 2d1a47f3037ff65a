// Number parsing for the settings: strict, whole-text, no locale.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quenda::sim {

// Decimal or 0x hexadecimal, with an optional leading '-'; false unless the whole text is a
// number from min to max.
bool parse_integer(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& value);

// Decimal with an optional fraction ("12", "0.5"); false unless the whole text is one, from
// 0 to max.
bool parse_decimal(std::string_view text, double max, double& value);

// text cut at every separator.
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace quenda::sim
