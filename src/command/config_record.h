// SPDX-License-Identifier: MIT
// The 44-byte ConfigRecord: the card profile serialised byte by byte, answered by the
// library itself for command 0x80.
#pragma once

#include <cstdint>

#include "core/library_state.h"

namespace quenda {

inline constexpr std::size_t kConfigRecordSize = 44;

// Writes the record of profile into out[0..43].
void write_config_record(const CardProfile& profile, std::uint8_t* out);

}  // namespace quenda
