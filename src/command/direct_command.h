// SPDX-License-Identifier: MIT
// Helpers shared by the direct command functions: each writes its code and argument bytes
// into CommandBlock, exchanges it, and reads ResponseBlock only when the exchange succeeded.
// Bytes a command does not write keep what earlier commands left there.
#pragma once

#include <cstdint>

#include "command/command_exchange.h"
#include "core/library_state.h"
#include "quenda.h"

namespace quenda {

// A plain command argument sends only its low byte.
constexpr std::uint8_t low_byte(std::uint32_t value) {
  return static_cast<std::uint8_t>(value);
}

// Counts and ports use the low 16 bits of their 32-bit slot, as an unsigned number.
constexpr std::uint16_t low_word(std::uint32_t value) {
  return static_cast<std::uint16_t>(value);
}

// A read of more elements than the response block holds cannot be served: it is refused with
// ERR_COUNT_TOO_LARGE before anything is written or sent, so nothing past the block is read.
inline bool refuse_count_above(std::uint16_t n, std::uint16_t capacity) {
  if (n <= capacity) return false;
  set_error(ERR_COUNT_TOO_LARGE);
  return true;
}

// The exchange as a C result: 1 when it succeeded, 0 otherwise.
inline std::uint32_t exchange_result() {
  return exchange_command_block() ? 1u : 0u;
}

}  // namespace quenda
