// A driver served inside this process: what the in-process device routing (inprocess/)
// hands the device requests to. The simulated card is the default; tests install their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace quenda::platform {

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

// The driver that serves device_open from now on; nullptr restores the default one. Sessions
// already open stay with the driver that opened them.
void set_device_driver(DeviceDriver* driver);

// The default driver: the simulated QM3816 card (defined in driver/sim).
DeviceDriver& default_device_driver();

}  // namespace quenda::platform
