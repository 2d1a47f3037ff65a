// SPDX-License-Identifier: MIT
// The choice of the transport, and the device requests through the chosen one. A setting
// that names no transport of this build opens no device, as an absent card: the load's
// ERR_DEVICE_NOT_OPEN says so, and the library writes nothing on the application's stderr
// (the build's transports are readable from the library file, docs/architecture.md).
#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/never_destroyed.h"
#include "transport/recording/recorder.h"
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

// What follows "NAME:" in the setting of the chosen row; written by the load only.
std::string& chosen_setting_argument() {
  static platform::NeverDestroyed<std::string> argument;
  return argument.get();
}

// The argument of a setting for a row that takes one, or nullptr when the setting is not
// "NAME:ARGUMENT" for this row.
const char* argument_for(const Transport& row, const char* setting) {
  const std::string_view text(setting);
  if (!row.takes_argument || text.size() <= row.name.size() ||
      text.substr(0, row.name.size()) != row.name || text[row.name.size()] != ':') {
    return nullptr;
  }
  return setting + row.name.size() + 1;
}

}  // namespace

const Transport no_device = {"none", open_nothing, refuse, close_nothing};

const Transport& transport_for(const char* setting) {
  if (setting == nullptr || *setting == '\0') return default_transport();
  for (const Transport* row : built_transports()) {
    if (row->takes_argument ? argument_for(*row, setting) != nullptr : row->name == setting) {
      return *row;
    }
  }
  return no_device;
}

const char* chosen_argument() {
  return chosen_setting_argument().c_str();
}

void choose_from_environment() {
  const char* setting = std::getenv(kDeviceSetting);
  const Transport& row = transport_for(setting);
  const char* argument = setting != nullptr ? argument_for(row, setting) : nullptr;
  chosen_setting_argument() = argument != nullptr ? argument : "";
  chosen_transport.store(&row);
  recording::begin_from_environment();
}

const Transport& chosen() {
  const Transport* row = chosen_transport.load();
  return row != nullptr ? *row : default_transport();
}

// Through the recorder when QUENDA_RECORD asked for a recording.
Handle device_open(const char* path) {
  if (recording::active()) return recording::recorded_open(chosen(), path);
  return chosen().open(path);
}

bool device_control(Handle device, std::uint32_t code, const void* in, std::uint32_t in_size,
                    void* out, std::uint32_t out_size) {
  if (recording::active()) {
    return recording::recorded_control(chosen(), device, code, in, in_size, out, out_size);
  }
  return chosen().control(device, code, in, in_size, out, out_size);
}

void device_close(Handle device) {
  if (recording::active()) return recording::recorded_close(chosen(), device);
  chosen().close(device);
}

}  // namespace quenda::transport
