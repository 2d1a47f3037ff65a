// The simulated card's settings, read from the environment variable QM3816_SIM when its
// device is opened: key=value items separated by commas or spaces. docs/simulated-card.md
// describes every key.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

struct Settings {
  std::uint8_t model = 0;       // card information byte 4
  std::uint8_t rate_code = 10;  // card information byte 2
  std::uint16_t cal_offset = 2048;
  std::uint16_t cal_gain = 2048;
  bool absent = false;
  std::vector<RefuseRule> refusals;  // in the order given
  std::string trace_path;            // empty: no trace
  std::uint32_t buffers = 1024;      // ready blocks the ring holds
  Pace pace = Pace::kReal;
  std::uint32_t pace_factor = 1;            // pace=fast:N
  std::uint32_t read_delay_ms = 0;          // each block read takes this long
  std::uint64_t seed = 1;                   // noise
  std::map<std::uint32_t, Signal> signals;  // chN= overrides; others use default_signal

  Signal signal_for(std::uint32_t channel) const;
};

// Parses text into settings (which start from the defaults). On a malformed item returns
// false and sets problem to one line naming the item.
bool parse_settings(std::string_view text, Settings& settings, std::string& problem);

// The settings of the environment; false with problem set when an item is malformed.
bool settings_from_environment(Settings& settings, std::string& problem);

}  // namespace quenda::sim
