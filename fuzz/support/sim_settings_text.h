// SPDX-License-Identifier: MIT
// QM3816_SIM texts for the simulated card under fuzzing, chosen from fuzz input among safe
// settings only: no trace file, no read delay, blocks as fast as the card fills them (or a
// fast clock), few ring buffers, any model, calibration words and refusals.
#pragma once

#include <string>

#include "fuzz/support/byte_reader.h"

namespace quenda::fuzz {

std::string safe_sim_settings(ByteReader& in);

}  // namespace quenda::fuzz
