// SPDX-License-Identifier: MIT
#include "command_line.h"

#include "scope/scope_command.h"

namespace quenda_tool {
namespace {

struct NamedCommand {
  std::string_view name;  // the name its adder registers, exactly
  void (*add)(CLI::App&, CommandRunner&);
};

// In the order of the top-level help.
constexpr NamedCommand kCommands[] = {
    {"info", add_info_command},       {"rate", add_rate_command},
    {"acquire", add_acquire_command}, {"snapshot", add_snapshot_command},
    {"read", add_read_command},       {"dio", add_dio_command},
    {"da", add_da_command},           {"counter", add_counter_command},
    {"port", add_port_command},       {"replay", add_replay_command},
    {"serve", add_serve_command},     {"completion", add_completion_command},
    {"scope", add_scope_command},
};

}  // namespace

void add_every_command(CLI::App& app, CommandRunner& runner) {
  for (const NamedCommand& command : kCommands) command.add(app, runner);
}

void add_commands_for(CLI::App& app, CommandRunner& runner, std::string_view first_word) {
  // completion reads every command's options; anything else (an option, a misspelling, no
  // word) gets the whole set, so that help and messages list every command.
  if (first_word != "completion") {
    for (const NamedCommand& command : kCommands) {
      if (command.name == first_word) return command.add(app, runner);
    }
  }
  add_every_command(app, runner);
}

}  // namespace quenda_tool
