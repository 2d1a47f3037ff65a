// SPDX-License-Identifier: MIT
// What quenda info shows in both its forms, the text and --json.
#ifndef QUENDA_TOOL_INFO_FACTS_H
#define QUENDA_TOOL_INFO_FACTS_H

#include <cstdint>

#include "support/card_queries.h"

namespace quenda_tool {

// The requested rates and channel counts of the table of what ChannelFrq plans.
inline constexpr int kPlannedRates[] = {100, 1000, 3000, 10000, 44100, 100000};
inline constexpr int kPlannedChannels[] = {1, 4, 8, 16, 32};

// The calibration word the library uses for one read from the card: 2048 in place of a word
// outside 256..3840.
inline std::uint16_t calibration_word_used(std::uint16_t word) {
  return calibration_word_in_range(word) ? word : 2048;
}

}  // namespace quenda_tool

#endif
