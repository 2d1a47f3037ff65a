// SPDX-License-Identifier: MIT
#include "commands/option_checks.h"

#include <vector>

#include "quenda/quantity.hpp"
#include "support/format.h"
#include "support/number_text.h"

namespace quenda_tool {

std::string accepted_range(std::int64_t low, std::int64_t high, bool hex) {
  auto show = [hex](std::int64_t v) {
    return hex ? format_text("0x%llX", static_cast<unsigned long long>(v))
               : format_text("%lld", static_cast<long long>(v));
  };
  return show(low) + " to " + show(high);
}

CLI::Validator whole_number(std::int64_t low, std::int64_t high, bool hex_range) {
  std::string range = accepted_range(low, high, hex_range);
  return CLI::Validator(
      [low, high, range](std::string& text) -> std::string {
        std::optional<std::int64_t> value = parse_whole_number(text);
        // With an SI prefix: "10k".
        if (!value) {
          quenda::Parsed<double> si = quenda::parse_quantity(text, quenda::Quantity::count, true);
          if (si && std::fabs(*si.value) <= 9.2e18) value = static_cast<std::int64_t>(*si.value);
        }
        if (!value) {
          // A number of another kind, or something that is not a number at all.
          const bool numeric = parse_finite_number(text).has_value();
          return (numeric ? text + " is not a whole number" : text + " is not a number") +
                 "; give " + range;
        }
        if (*value < low || *value > high) return text + " is out of range; give " + range;
        text = std::to_string(*value);
        return "";
      },
      range, "whole number");
}

CLI::Validator number_above(double low) {
  std::string range = "a number above " + format_number(low);
  return CLI::Validator(
      [low, range](std::string& text) -> std::string {
        const std::optional<double> value = parse_finite_number(text);
        if (!value) return text + " is not a number; give " + range;
        if (!(*value > low)) return text + " is out of range; give " + range;
        return "";
      },
      "> " + format_number(low), "number above");
}

CLI::Validator number_at_most(double high) {
  std::string range = "at most " + format_number(high);
  return CLI::Validator(
      [high, range](std::string& text) -> std::string {
        const std::optional<double> value = parse_finite_number(text);
        if (!value) return text + " is not a number; give " + range;
        if (!(*value <= high)) return text + " is out of range; give " + range;
        return "";
      },
      "<= " + format_number(high), "at most");
}

CLI::Validator quantity_above(quenda::Quantity quantity, double low) {
  std::string range = "above " + format_number(low);
  return CLI::Validator(
      [quantity, low, range](std::string& text) -> std::string {
        quenda::Parsed<double> value = quenda::parse_quantity(text, quantity);
        if (!value) return value.error;
        if (!(*value.value > low)) return text + " is out of range; give a number " + range;
        text = format_text("%.17g", *value.value);
        return "";
      },
      range, "number");
}

CLI::Validator one_of(std::initializer_list<const char*> words) {
  return one_of(std::span(words.begin(), words.size()));
}

CLI::Validator one_of(std::span<const char* const> words) {
  std::vector<std::string> list(words.begin(), words.end());
  std::string choices;
  for (std::size_t i = 0; i < list.size(); ++i) {
    choices += (i == 0 ? "" : i + 1 == list.size() ? " or " : ", ") + list[i];
  }
  return CLI::Validator(
      [list, choices](std::string& text) -> std::string {
        for (const std::string& word : list) {
          if (text == word) return "";
        }
        return text + " is not known; give " + choices;
      },
      choices, "one of");
}

}  // namespace quenda_tool
