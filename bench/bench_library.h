// SPDX-License-Identifier: MIT
// The library loaded in this process for a benchmark: over the simulated card (with its
// QM3816_SIM settings) or over a driver that accepts every request at once, initialised and
// unloaded at the end.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "lifecycle/lifecycle.h"
#include "protocol/control_codes.h"
#include "quenda.h"
#include "transport/inprocess/device_driver.h"

namespace quenda::bench {

// Accepts every request; answers a ready count of 1 and leaves other outputs as they are.
class InstantDriver : public transport::DeviceDriver {
  class Session : public transport::DeviceSession {
   public:
    bool control(std::uint32_t code, const void*, std::uint32_t, void* out,
                 std::uint32_t out_size) override {
      if (code == IOCTL_QUERY_BUFFER && out_size >= 2) {
        auto* bytes = static_cast<std::uint8_t*>(out);
        bytes[0] = 1;
        bytes[1] = 0;
      }
      return true;
    }
  };

 public:
  std::unique_ptr<transport::DeviceSession> open(std::string_view) override {
    return std::make_unique<Session>();
  }
};

class BenchLibrary {
 public:
  // Over the simulated card with these settings.
  explicit BenchLibrary(const std::string& sim_settings) {
    setenv("QM3816_SIM", sim_settings.c_str(), 1);
    load();
  }
  // Over the instant driver.
  BenchLibrary() {
    transport::set_device_driver(&instant_);
    load();
  }
  ~BenchLibrary() {
    library_unload(false);
    transport::set_device_driver(nullptr);
  }
  BenchLibrary(const BenchLibrary&) = delete;
  BenchLibrary& operator=(const BenchLibrary&) = delete;

  bool ok() const { return ok_; }

 private:
  void load() {
    library_load();
    ok_ = Initial(0, 0, 0, 0) == 1;
  }
  InstantDriver instant_;
  bool ok_ = false;
};

}  // namespace quenda::bench
