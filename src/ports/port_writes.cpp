// SPDX-License-Identifier: MIT
// Port writes through the driver with the 8-byte PortWriteRequest: port in bytes 0-1, the
// value's low 8, 16 or 32 bits from byte 4 on, every other byte zero.
#include "core/driver_channel.h"
#include "core/library_state.h"
#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "protocol/layouts.h"
#include "quenda.h"

namespace {

constexpr std::size_t kPortWriteRequestSize = quenda::layout::port_request::kWriteSize;
constexpr std::size_t kValueOffset = quenda::layout::port_request::kValue;

// value_bytes: 1, 2 or 4. A failure is reported only through LastError.
void write_port(std::uint32_t code, std::uint32_t port, std::uint32_t value,
                std::size_t value_bytes) {
  using namespace quenda;
  set_error(ERR_NONE);
  if (!device_is_open()) return;
  std::uint8_t request[kPortWriteRequestSize] = {};
  put_u16(request, port);
  for (std::size_t i = 0; i < value_bytes; ++i) {
    request[kValueOffset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  driver_request(code, request, sizeof request, nullptr, 0);
}

}  // namespace

extern "C" {

QUENDA_API void QUENDA_CALL outportb(std::uint32_t port, std::uint32_t value) {
  write_port(quenda::IOCTL_PORT_OUT_BYTE, port, value, 1);
}

QUENDA_API void QUENDA_CALL outport(std::uint32_t port, std::uint32_t value) {
  write_port(quenda::IOCTL_PORT_OUT_WORD, port, value, 2);
}

QUENDA_API void QUENDA_CALL outportdw(std::uint32_t port, std::uint32_t value) {
  write_port(quenda::IOCTL_PORT_OUT_DWORD, port, value, 4);
}

}  // extern "C"
