// SPDX-License-Identifier: MIT
#include "core/driver_channel.h"

#include "core/library_state.h"
#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "quenda.h"
#include "transport/transport.h"

namespace quenda {

bool driver_request(std::uint32_t code, const void* in, std::uint32_t in_size, void* out,
                    std::uint32_t out_size) {
  Handle device = state().DeviceHandle;
  if (transport::device_control(device, code, in, in_size, out, out_size)) return true;
  std::uint8_t fetched[4];
  put_u32(fetched, static_cast<std::uint32_t>(last_error()));
  transport::device_control(device, IOCTL_GET_LAST_ERROR, nullptr, 0, fetched, sizeof fetched);
  set_error(static_cast<std::int32_t>(get_u32(fetched)));
  return false;
}

bool device_is_open() {
  if (state().DeviceHandle != kInvalidHandle) return true;
  set_error(ERR_DEVICE_NOT_OPEN);
  return false;
}

}  // namespace quenda
