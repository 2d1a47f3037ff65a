// SPDX-License-Identifier: MIT
// Initial: the card's initialisation and the calibration read that follows it.
#include "command/calibration.h"
#include "core/driver_channel.h"
#include "core/library_state.h"
#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "protocol/layouts.h"
#include "quenda.h"
#include "transport/transport.h"

extern "C" QUENDA_API std::uint32_t QUENDA_CALL Initial(std::uint32_t p1, std::uint32_t p2,
                                                        std::uint32_t p3, std::uint32_t p4) {
  using namespace quenda;
  LibraryState& s = state();
  set_error(ERR_NONE);
  s.Initialized = 0;
  if (s.DeviceHandle == kNullHandle) s.DeviceHandle = transport::device_open(kDevicePath);
  if (!device_is_open()) return 0;
  namespace at = layout::init_request;
  std::uint8_t request[at::kSize] = {};
  put_u16(request + at::kP2, p2);
  put_u16(request + at::kP1, p1);
  put_u32(request + at::kP3, p3);
  put_u16(request + at::kP4, p4);
  if (!driver_request(IOCTL_CARD_INIT, request, sizeof request, nullptr, 0)) return 0;
  s.Initialized = 1;
  read_calibration();
  return 1;
}
