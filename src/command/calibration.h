// SPDX-License-Identifier: MIT
// The calibration read: command 74 and the clamp of its two words.
#pragma once

#include <cstdint>

namespace quenda {

inline constexpr std::uint16_t kCalibrationMin = 256;
inline constexpr std::uint16_t kCalibrationMax = 3840;
inline constexpr std::uint16_t kCalibrationNeutral = 2048;

// A word outside 256..3840 becomes the neutral 2048.
constexpr std::uint16_t clamp_calibration_word(std::uint16_t word) {
  return word < kCalibrationMin || word > kCalibrationMax ? kCalibrationNeutral : word;
}

// Reads CalOffset and CalGain from the card. On a failed exchange both keep their values and
// LastError holds the exchange's code.
void read_calibration();

}  // namespace quenda
