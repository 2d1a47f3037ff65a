// SPDX-License-Identifier: MIT
// A driver served inside this process: what the in-process device routing hands the device
// requests to. A transport built on it (the simulated card's) names its own driver; tests
// install theirs in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "transport/transport.h"

namespace quenda::transport {

// One open of the device.
class DeviceSession {
 public:
  virtual ~DeviceSession() = default;
  // Same contract as device_control: true when accepted; writes at most out_size bytes.
  virtual bool control(std::uint32_t code, const void* in, std::uint32_t in_size, void* out,
                       std::uint32_t out_size) = 0;
};

class DeviceDriver {
 public:
  virtual ~DeviceDriver() = default;
  // A new session for path, or nullptr when the device cannot be opened.
  virtual std::unique_ptr<DeviceSession> open(std::string_view path) = 0;
};

// The driver that serves the in-process opens from now on in place of the transport's own;
// nullptr restores the transport's own. Sessions already open stay with the driver that
// opened them.
void set_device_driver(DeviceDriver* driver);

// The in-process routing, for a transport's row: opens with the installed driver, or with
// own when none is installed.
Handle inprocess_open(DeviceDriver& own, const char* path);
bool inprocess_control(Handle device, std::uint32_t code, const void* in, std::uint32_t in_size,
                       void* out, std::uint32_t out_size);
void inprocess_close(Handle device);

}  // namespace quenda::transport
