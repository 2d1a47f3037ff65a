// SPDX-License-Identifier: MIT
// The command interpreter of the card's firmware: the answer to one command block
// (IOCTL_COMMAND), and the card's digital, D/A, counter and firmware-port state. One
// request at a time: the session serialises the calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "protocol/layouts.h"
#include "sim/card/sim_analog.h"
#include "sim/card/sim_settings.h"

namespace quenda::sim {

using InBytes = std::span<const std::uint8_t>;
using OutBytes = std::span<std::uint8_t>;

// An accepted request's output: zeros, then its answer over the first bytes.
inline void clear(OutBytes out) {
  if (!out.empty()) std::memset(out.data(), 0, out.size());
}

inline constexpr std::size_t kCardInfoBytes = layout::kCardInfoSize;
inline constexpr std::size_t kPortSpaceBytes = 65536;
inline constexpr std::uint32_t kMaxPortRun = 64;
inline constexpr int kDigitalLines = 8;

// The InitRequest of IOCTL_CARD_INIT, as the card keeps it.
struct InitValues {
  std::uint16_t p1 = 0;
  std::uint16_t p2 = 0;
  std::uint32_t p3 = 0;
  std::uint16_t p4 = 0;
  bool received = false;
};

class Firmware {
 public:
  Firmware(const Settings& settings, AnalogInputs& analog);

  // Runs the command block in. out is the caller's whole output: an accepted command fills
  // all of it (its answer in the first bytes, zeros after); a refused one leaves it as it
  // was. Returns 0, or the driver error that refuses it. now_tick: the card's 12 MHz clock,
  // for single conversions.
  std::uint32_t execute(InBytes in, OutBytes out, std::uint64_t now_tick);

  void set_init(const InitValues& values) { init_ = values; }

 private:
  std::uint32_t card_info(OutBytes out) const;
  std::uint32_t read_di(InBytes in, OutBytes out) const;
  std::uint32_t write_do(InBytes in, OutBytes out);
  std::uint32_t read_block(OutBytes out, std::uint64_t now_tick) const;
  std::uint32_t port_in(InBytes in, OutBytes out) const;
  std::uint32_t port_out(InBytes in, OutBytes out);
  void power_on();

  const Settings& settings_;
  AnalogInputs& analog_;
  InitValues init_;
  std::uint8_t init_bytes_[3] = {};     // command 2's arguments
  std::uint8_t counter_bytes_[4] = {};  // command 12's arguments
  std::uint8_t outputs_ = 0;            // digital outputs, bit i = line i
  std::uint8_t channel_ = 0;            // selected for single conversions
  std::uint16_t latched_ = 0;           // result of the last command 7
  bool has_latched_ = false;
  std::uint8_t ports_[kPortSpaceBytes] = {};  // the firmware's byte port space
};

}  // namespace quenda::sim
