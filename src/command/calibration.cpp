// SPDX-License-Identifier: MIT
// The calibration read: command 74 through the command block.
#include "command/calibration.h"

#include "command/command_exchange.h"
#include "core/library_state.h"
#include "protocol/bytes.h"
#include "protocol/control_codes.h"

namespace quenda {

void read_calibration() {
  LibraryState& s = state();
  s.CommandBlock[0] = CMD_READ_CALIBRATION;
  s.CommandBlock[1] = 0;
  s.CommandBlock[2] = 0;
  s.CommandBlock[3] = 1;
  if (!exchange_command_block()) return;
  s.CalOffset = clamp_calibration_word(get_u16(s.ResponseBlock));
  s.CalGain = clamp_calibration_word(get_u16(s.ResponseBlock + 2));
}

}  // namespace quenda
