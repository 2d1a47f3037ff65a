// SPDX-License-Identifier: MIT
// Derivation of the card profile from the card information block.
#pragma once

#include <cstdint>

#include "core/library_state.h"

namespace quenda {

inline constexpr std::size_t kCardInfoRateByte = 2;
inline constexpr std::size_t kCardInfoModelByte = 4;

// The profile of a card whose information block is info (all zero for an unreachable card).
CardProfile profile_from_card_info(const std::uint8_t (&info)[kCardInfoSize]);

}  // namespace quenda
