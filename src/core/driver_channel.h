// SPDX-License-Identifier: MIT
// The one road to the card's driver, with its one failure pattern: when the driver refuses a
// request, its own error code is fetched into LastError and the request fails.
#pragma once

#include <cstdint>

namespace quenda {

// Sends one request on DeviceHandle. Returns true when the driver accepted it. On refusal,
// fetches the driver's code with IOCTL_GET_LAST_ERROR into LastError (left as it was when
// the driver writes nothing) and returns false. The caller has checked that the device is
// open.
bool driver_request(std::uint32_t code, const void* in, std::uint32_t in_size, void* out,
                    std::uint32_t out_size);

// True when DeviceHandle holds an open device; otherwise sets ERR_DEVICE_NOT_OPEN.
bool device_is_open();

}  // namespace quenda
