// SPDX-License-Identifier: MIT
// The checks of option values, with short messages that say what is wrong and what is
// accepted in plain numbers ("--rate: 1000.5 is not a whole number; give -100000 to 100000").
// CLI11 puts the option's name in front of each message.
#ifndef QUENDA_TOOL_OPTION_CHECKS_H
#define QUENDA_TOOL_OPTION_CHECKS_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "quenda/quantity.hpp"
#include "support/number_text.h"

namespace quenda_tool {

// A whole number from low to high, in decimal, hex (0x) or with an SI prefix ("10k"). The text is
// rewritten to plain decimal, so that CLI11's own conversion (which reads a leading 0 as octal)
// never sees anything else. Give it to an option with transform(), not check(): CLI11 throws away
// what a check rewrites.
CLI::Validator whole_number(std::int64_t low, std::int64_t high, bool hex_range = false);

// A number above low (seconds, volts); "inf", "nan" and the like are refused.
CLI::Validator number_above(double low);

// A number of at most high.
CLI::Validator number_at_most(double high);

// A rate or a duration above low, with an SI prefix and its unit where given ("2.5k",
// "10ms"); rewritten to plain decimal for CLI11. Give it with transform().
CLI::Validator quantity_above(quenda::Quantity quantity, double low);

// One of the given words.
CLI::Validator one_of(std::span<const char* const> words);
CLI::Validator one_of(std::initializer_list<const char*> words);

// The words of the options that take one of a few: their checks and the completion script.
inline constexpr const char* kFormatWords[] = {"csv", "bin", "npy", "hdf5", "wav", "sr"};  // acquire --format
inline constexpr const char* kWidthWords[] = {"8", "16", "32"};       // port --width
inline constexpr const char* kGainWords[] = {"1", "2", "4", "8"};     // --gain

// "0 to 255" or "0x0 to 0xFF" for ranges given in hex.
std::string accepted_range(std::int64_t low, std::int64_t high, bool hex = false);

}  // namespace quenda_tool

#endif
