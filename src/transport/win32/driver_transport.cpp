// SPDX-License-Identifier: MIT
// The "driver" transport: the card's device through the kernel driver, opened exclusively for
// reading and writing, every request synchronous (no OVERLAPPED).
#include <windows.h>

#include "platform/win32/native_handle.h"
#include "transport/transport.h"

namespace quenda::transport {
namespace {

using platform::win32::from_native;
using platform::win32::native;

Handle open_device(const char* path) {
  HANDLE device =
      CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  return from_native(device);  // INVALID_HANDLE_VALUE is kInvalidHandle
}

bool control_device(Handle device, std::uint32_t code, const void* in, std::uint32_t in_size,
                    void* out, std::uint32_t out_size) {
  // A synchronous request must name a count; the count itself is not reported.
  DWORD returned = 0;
  return DeviceIoControl(native(device), code, const_cast<void*>(in), in_size, out, out_size,
                         &returned, nullptr) != 0;
}

void close_device(Handle device) {
  CloseHandle(native(device));
}

}  // namespace

extern const Transport driver_transport;
const Transport driver_transport = {"driver", open_device, control_device, close_device};

}  // namespace quenda::transport
