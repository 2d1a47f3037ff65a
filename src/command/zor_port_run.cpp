// SPDX-License-Identifier: MIT
// The firmware's own byte-port runs: up to 64 bytes read from or written to a port through
// one command block.
#include "command/direct_command.h"
#include "protocol/control_codes.h"
#include "quenda.h"

namespace {

// 64 data bytes fit both blocks: outgoing ones end at byte 67, incoming ones at byte 63.
constexpr std::uint16_t kMaxRun = 64;
constexpr std::size_t kOutgoingData = 4;

std::uint16_t run_length(std::uint32_t count) {
  const std::uint16_t n = quenda::low_word(count);
  return n > kMaxRun ? kMaxRun : n;
}

void write_run_header(std::uint8_t code, std::uint32_t port, std::uint16_t n) {
  using namespace quenda;
  std::uint8_t* block = state().CommandBlock;
  block[0] = code;
  block[1] = low_byte(n);
  block[2] = low_byte(port);
  block[3] = low_byte(port >> 8);
}

}  // namespace

extern "C" {

QUENDA_API std::uint32_t QUENDA_CALL Zor_USB_Inportb(std::uint32_t port, std::uint32_t count,
                                                     std::uint16_t* values) {
  using namespace quenda;
  const std::uint16_t n = run_length(count);
  write_run_header(CMD_USB_PORT_IN, port, n);
  if (!exchange_command_block()) return 0;
  const std::uint8_t* response = state().ResponseBlock;
  for (std::uint16_t i = 0; i < n; ++i) values[i] = response[i];
  return 1;
}

QUENDA_API std::uint32_t QUENDA_CALL Zor_USB_Outportb(std::uint32_t port, std::uint32_t count,
                                                      const std::uint16_t* values) {
  using namespace quenda;
  const std::uint16_t n = run_length(count);
  write_run_header(CMD_USB_PORT_OUT, port, n);
  std::uint8_t* data = state().CommandBlock + kOutgoingData;
  for (std::uint16_t i = 0; i < n; ++i) data[i] = low_byte(values[i]);  // high byte ignored
  return exchange_result();
}

}  // extern "C"
