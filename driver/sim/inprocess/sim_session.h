// One open of the simulated card: a card at power-on with the settings read at the open. It
// answers the control codes, refuses what it cannot serve with a code of sim_errors.h (kept
// for the error fetch) and traces every request.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/device_driver.h"
#include "sim/card/sim_analog.h"
#include "sim/card/sim_firmware.h"
#include "sim/card/sim_settings.h"
#include "sim/card/sim_trace.h"
#include "sim/inprocess/sim_acquisition.h"

namespace quenda::sim {

class CardSession : public platform::DeviceSession {
 public:
  // trace: already open when the settings name one.
  CardSession(Settings settings, std::unique_ptr<Trace> trace);
  ~CardSession() override;

  bool control(std::uint32_t code, const void* in, std::uint32_t in_size, void* out,
               std::uint32_t out_size) override;

 private:
  static bool answers_in_place(std::uint32_t code);
  std::uint32_t serve_in_place(std::uint32_t code, std::uint8_t* out, std::uint32_t out_size);
  std::uint32_t serve_through_copy(std::uint32_t code, const Bytes& in, std::uint8_t* out,
                                   std::uint32_t out_size);
  // The answer to one request: 0 with out filled, or the refusing error.
  std::uint32_t serve(std::uint32_t code, const Bytes& in, Bytes& out);
  std::uint32_t serve_port(std::uint32_t code, const Bytes& in, Bytes& out);
  bool refused_by_settings(std::uint32_t code, std::uint32_t& error);
  std::uint64_t now_tick() const;

  const Settings settings_;
  const std::unique_ptr<Trace> trace_;
  const std::chrono::steady_clock::time_point opened_;
  std::mutex lock_;  // guards everything below but the acquisition, which has its own
  AnalogInputs analog_;
  Firmware firmware_;
  Bytes io_ports_;
  std::uint32_t last_error_ = 0;
  std::vector<RefuseRule> refusals_;
  Acquisition acquisition_;  // last: its thread ends before the rest goes
};

}  // namespace quenda::sim
