// SPDX-License-Identifier: MIT
// The device of quenda_hostcard.dll: every request goes to a driver that the test program
// itself provides, exporting the three functions named below. The program plays the kernel
// driver: its code stays loaded while the DLL is unloaded, it answers requests without
// waiting for any thread, and it signals the ready event from a thread of its own, the way a
// kernel driver does.
#include <windows.h>

#include "host_driver.h"
#include "transport/transport.h"

namespace quenda::transport {
namespace {

template <typename Function>
Function host_function(const char* name) {
  FARPROC proc = GetProcAddress(GetModuleHandleA(nullptr), name);
  return reinterpret_cast<Function>(reinterpret_cast<void*>(proc));
}

Handle host_open(const char* path) {
  auto open = host_function<HostDeviceOpen>(kHostDeviceOpen);
  return open != nullptr ? open(path) : kInvalidHandle;
}

bool host_control(Handle device, std::uint32_t code, const void* in, std::uint32_t in_size,
                  void* out, std::uint32_t out_size) {
  auto control = host_function<HostDeviceControl>(kHostDeviceControl);
  return control != nullptr && control(device, code, in, in_size, out, out_size) != 0;
}

void host_close(Handle device) {
  if (auto close = host_function<HostDeviceClose>(kHostDeviceClose)) close(device);
}

}  // namespace

// The DLL's only transport, "host".
extern const Transport host_transport;
const Transport host_transport = {"host", host_open, host_control, host_close};

}  // namespace quenda::transport
