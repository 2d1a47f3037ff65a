// SPDX-License-Identifier: MIT
// Decodes fuzz input as a sequence of calls of the 34 library functions and makes them, on
// buffers owned here and sized as an application sizes them (a block buffer from the result
// of the last start that succeeded, ending at an unmapped page), checking after every call
// what must hold whatever the card answered: nothing written outside a buffer, calibrated
// samples within 0..4095, the pure functions leaving GetLastADError alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz/support/byte_reader.h"

namespace quenda::fuzz {

struct SequenceLimits {
  std::size_t max_calls = 64;
  // Block and snapshot buffers above this size are not offered (the call is skipped).
  std::size_t max_buffer_bytes = 1 << 20;
  // Starts take their scans and channels from small ranges, except the rare huge one: the
  // simulated card then fills its blocks for real, and has to stay quick.
  bool small_geometry = false;
  // The card delivers 12-bit samples (the simulated card does), so every sample of a block
  // read, converted or raw, lies within 0..4095.
  bool samples_are_12_bit = false;
};

// Runs the calls of input on the library as loaded now. window is a socket that notification
// slots may name (or -1 when there is none).
void run_call_sequence(ByteReader input, const SequenceLimits& limits, std::intptr_t window);

}  // namespace quenda::fuzz
