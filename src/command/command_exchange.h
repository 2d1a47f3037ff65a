// SPDX-License-Identifier: MIT
// The command block exchange that every command of the library itself goes through.
#pragma once

namespace quenda {

// IOCtl(100, CommandBlock, 100, ResponseBlock): true when the exchange returned 1.
bool exchange_command_block();

}  // namespace quenda
