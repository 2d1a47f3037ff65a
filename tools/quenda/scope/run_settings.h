// SPDX-License-Identifier: MIT
// What one acquisition of the live view runs with, and the page's commands to the card.
#ifndef QUENDA_TOOL_SCOPE_RUN_SETTINGS_H
#define QUENDA_TOOL_SCOPE_RUN_SETTINGS_H

#include <variant>

namespace quenda_tool {

// What a start takes, on the command line and in a page's settings alike.
constexpr unsigned kMostChannels = 65535;
constexpr int kLowestRate = -100000;
constexpr int kHighestRate = 100000;
constexpr unsigned kFewestScans = 5;
constexpr unsigned kMostScans = 65535;

struct RunSettings {
  unsigned channels = 4;
  int rate = 10000;  // as StartIntr and ChannelFrq take it
  unsigned scans = 100;
  bool raw = false;
};

// Stop the card and start it again with other settings.
struct RestartCommand {
  RunSettings settings;
};

// Zor_DA: one D/A output (0..3) to a code (0..4095).
struct AnalogOutCommand {
  unsigned output = 0;
  unsigned value = 0;
};

// Zor_DO: one digital output line (0..7) high or low, or (line -1) all eight as a pattern.
struct DigitalOutCommand {
  int line = -1;
  unsigned value = 0;
};

using CardCommand = std::variant<RestartCommand, AnalogOutCommand, DigitalOutCommand>;

}  // namespace quenda_tool

#endif
