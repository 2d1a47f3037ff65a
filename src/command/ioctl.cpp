// SPDX-License-Identifier: MIT
// IOCtl: forwards a command block to the card's firmware, or answers the configuration record
// itself.
#include <cstring>

#include "command/command_exchange.h"
#include "command/config_record.h"
#include "core/driver_channel.h"
#include "core/library_state.h"
#include "protocol/control_codes.h"
#include "quenda.h"

namespace {

constexpr std::int32_t kBlockBytes = static_cast<std::int32_t>(quenda::kBlockSize);

}  // namespace

extern "C" QUENDA_API std::uint32_t QUENDA_CALL IOCtl(std::int32_t inSize, const void* in,
                                                      std::int32_t outSize, void* out) {
  using namespace quenda;
  set_error(ERR_NONE);
  const void* forwarded = in;
  std::uint8_t command[kBlockSize];
  if (inSize == kBlockBytes && outSize == kBlockBytes) {
    // The command is taken before out is cleared, so that a caller passing one buffer as both
    // in and out still sends its own command rather than a block of zeros.
    std::memcpy(command, in, kBlockSize);
    forwarded = command;
    std::memset(out, 0, kBlockSize);
    if (command[0] == CMD_CONFIG_RECORD_CODE) {
      write_config_record(state().Profile, static_cast<std::uint8_t*>(out));
      return 1;
    }
  }
  if (!device_is_open()) return 0;
  return driver_request(IOCTL_COMMAND, forwarded, static_cast<std::uint32_t>(inSize), out,
                        static_cast<std::uint32_t>(outSize))
             ? 1
             : 0;
}

namespace quenda {

bool exchange_command_block() {
  LibraryState& s = state();
  return IOCtl(kBlockBytes, s.CommandBlock, kBlockBytes, s.ResponseBlock) == 1;
}

}  // namespace quenda
