// SPDX-License-Identifier: MIT
// Port reads through the driver: a 2-byte port number in, a 2- or 4-byte result out.
#include "core/driver_channel.h"
#include "core/library_state.h"
#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "quenda.h"

namespace {

constexpr std::uint32_t kPortRequestSize = 2;

// One port read. The result buffer is zeroed first, so bytes the driver leaves alone read as
// 0; the value is 0 when the device is not open or the driver refuses.
std::uint32_t read_port(std::uint32_t code, std::uint32_t port, std::uint32_t result_size) {
  using namespace quenda;
  set_error(ERR_NONE);
  std::uint8_t result[4] = {};
  if (!device_is_open()) return 0;
  std::uint8_t request[kPortRequestSize];
  put_u16(request, port);
  if (!driver_request(code, request, sizeof request, result, result_size)) return 0;
  return result_size == 2 ? get_u16(result) : get_u32(result);
}

}  // namespace

extern "C" {

// Both bytes of the result buffer, not cut to 8 bits.
QUENDA_API std::uint16_t QUENDA_CALL inportb(std::uint32_t port) {
  return static_cast<std::uint16_t>(read_port(quenda::IOCTL_PORT_IN_BYTE, port, 2));
}

QUENDA_API std::uint16_t QUENDA_CALL inport(std::uint32_t port) {
  return static_cast<std::uint16_t>(read_port(quenda::IOCTL_PORT_IN_WORD, port, 2));
}

QUENDA_API std::uint32_t QUENDA_CALL inportdw(std::uint32_t port) {
  return read_port(quenda::IOCTL_PORT_IN_DWORD, port, 4);
}

}  // extern "C"
