// SPDX-License-Identifier: MIT
// The simulated card's settings, read from the environment variable QM3816_SIM when its
// device is opened: key=value items separated by commas or spaces. docs/simulated-card.md
// describes every key.
#pragma once

#include <cstdint>
#include <string_view>

#include "sim/card/sim_fixed.h"
#include "sim/card/sim_signal.h"

namespace quenda::sim {

inline constexpr const char* kSettingsVariable = "QM3816_SIM";

// refuse=CODE:ERROR[:COUNT]
struct RefuseRule {
  std::uint32_t code = 0;
  std::uint32_t error = 0;
  bool limited = false;         // COUNT given
  std::uint32_t remaining = 0;  // refusals left when limited
};

enum class Pace { kReal, kFast, kNone };

// chN=…: the source of one channel.
struct ChannelSignal {
  std::uint32_t channel = 0;
  Signal signal;
};

inline constexpr std::size_t kMaxRefusals = 32;
inline constexpr std::size_t kMaxChannelSignals = 64;
inline constexpr std::size_t kMaxTracePath = 1024;

// One line that names a malformed item and says what is wrong with it.
using SettingsProblem = FixedText<kMaxTracePath + 200>;

struct Settings {
  std::uint8_t model = 0;       // card information byte 4
  std::uint8_t rate_code = 10;  // card information byte 2
  std::uint16_t cal_offset = 2048;
  std::uint16_t cal_gain = 2048;
  bool absent = false;
  FixedList<RefuseRule, kMaxRefusals> refusals;  // in the order given
  FixedText<kMaxTracePath> trace_path;           // empty: no trace
  std::uint32_t buffers = 1024;                  // ready blocks the ring holds
  Pace pace = Pace::kReal;
  std::uint32_t pace_factor = 1;    // pace=fast:N
  std::uint32_t read_delay_ms = 0;  // each block read takes this long
  std::uint64_t seed = 1;           // noise
  // chN= overrides, one per channel; the others use default_signal.
  FixedList<ChannelSignal, kMaxChannelSignals> signals;

  Signal signal_for(std::uint32_t channel) const;
};

// Parses text into settings (which start from the defaults). On a malformed item returns
// false and sets problem to one line naming the item.
bool parse_settings(std::string_view text, Settings& settings, SettingsProblem& problem);

}  // namespace quenda::sim
