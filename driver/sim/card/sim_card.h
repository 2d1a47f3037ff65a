// SPDX-License-Identifier: MIT
// One open of the simulated card: a card at power-on with the settings read at the open. It
// answers the control codes, refuses what it cannot serve with a code of sim_errors.h (kept
// for the error fetch), traces every request and produces the blocks of an acquisition when
// its host's producer asks. Freestanding: no exceptions, no threads, memory only from the host
// (sim_memory.h) when an acquisition starts.
#pragma once

#include <cstdint>

#include "sim/card/sim_acquisition.h"
#include "sim/card/sim_analog.h"
#include "sim/card/sim_firmware.h"
#include "sim/card/sim_host.h"
#include "sim/card/sim_settings.h"

namespace quenda::sim {

class Card {
 public:
  // Writes "open ok" to the trace.
  Card(const Settings& settings, CardHost& host);
  // Stops acquisition and writes "close". The host's producer no longer runs.
  ~Card();
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  // One request. in and out never overlap (a host whose caller passes one buffer for both
  // copies the input first). True when accepted, with all out_size bytes of out written;
  // false when refused, with out as it was.
  bool control(std::uint32_t code, const std::uint8_t* in, std::uint32_t in_size, std::uint8_t* out,
               std::uint32_t out_size);

  // The producer's step: returns the nanoseconds until it wants to be called again, 0 for at
  // once, kProducerIdle when nothing runs (the host waits for wake_producer).
  std::uint64_t produce();

  const Settings& settings() const { return settings_; }

 private:
  // The answer to one request: 0 with out filled, or the refusing error. Called with the
  // host's lock held.
  std::uint32_t serve(std::uint32_t code, InBytes in, OutBytes out);
  std::uint32_t serve_port(std::uint32_t code, InBytes in, OutBytes out);
  bool refused_by_settings(std::uint32_t code, std::uint32_t& error);
  std::uint32_t serve_in_card_time(std::uint32_t code, InBytes in, OutBytes out);
  std::uint64_t now_tick();

  // Holds the shared signal tables from the first member to the last.
  struct TablesHeld {
    TablesHeld();
    ~TablesHeld();
  };
  const TablesHeld tables_;
  const Settings settings_;
  CardHost& host_;
  AnalogInputs analog_;
  Firmware firmware_;
  std::uint8_t io_ports_[kPortSpaceBytes] = {};
  std::uint32_t last_error_ = 0;
  FixedList<RefuseRule, kMaxRefusals> refusals_;
  Acquisition acquisition_;
};

}  // namespace quenda::sim
