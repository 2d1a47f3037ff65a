// The choice of the transport, and the device requests through the chosen one.
#include <atomic>
#include <cstdlib>

#include "transport/transport.h"

namespace quenda::transport {
namespace {

Handle open_nothing(const char*) {
  return kInvalidHandle;
}
bool refuse(Handle, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t) {
  return false;
}
void close_nothing(Handle) {}

// nullptr: not chosen yet, the build's default serves.
std::atomic<const Transport*> chosen_transport{nullptr};

}  // namespace

const Transport no_device = {"none", open_nothing, refuse, close_nothing};

const Transport& transport_for(const char* setting) {
  if (setting == nullptr || *setting == '\0') return default_transport();
  for (const Transport* row : built_transports()) {
    if (row->name == setting) return *row;
  }
  return no_device;
}

void choose_from_environment() {
  chosen_transport.store(&transport_for(std::getenv(kDeviceSetting)));
}

const Transport& chosen() {
  const Transport* row = chosen_transport.load();
  return row != nullptr ? *row : default_transport();
}

Handle device_open(const char* path) {
  return chosen().open(path);
}

bool device_control(Handle device, std::uint32_t code, const void* in, std::uint32_t in_size,
                    void* out, std::uint32_t out_size) {
  return chosen().control(device, code, in, in_size, out, out_size);
}

void device_close(Handle device) {
  chosen().close(device);
}

}  // namespace quenda::transport
