// SPDX-License-Identifier: MIT
// The tool's subcommands. Each add_*_command registers its options on the application and,
// when the subcommand is the one given, sets runner to the function that carries it out.
#ifndef QUENDA_TOOL_COMMANDS_H
#define QUENDA_TOOL_COMMANDS_H

#include <functional>

#include "support/exit_status.h"
#include "support/tool_version.h"

namespace CLI {
class App;
}

namespace quenda_tool {

// Runs the chosen subcommand and returns the process exit status; failures of library calls
// are thrown as CallFailed, other failures as ToolFailure.
using CommandRunner = std::function<int()>;

void add_info_command(CLI::App& app, CommandRunner& runner);
void add_rate_command(CLI::App& app, CommandRunner& runner);
void add_acquire_command(CLI::App& app, CommandRunner& runner);
void add_snapshot_command(CLI::App& app, CommandRunner& runner);
void add_read_command(CLI::App& app, CommandRunner& runner);
void add_dio_command(CLI::App& app, CommandRunner& runner);
void add_da_command(CLI::App& app, CommandRunner& runner);
void add_counter_command(CLI::App& app, CommandRunner& runner);
void add_port_command(CLI::App& app, CommandRunner& runner);
// Prints a completion script for a shell, made from the options app has.
void add_replay_command(CLI::App& app, CommandRunner& runner);
void add_serve_command(CLI::App& app, CommandRunner& runner);
void add_completion_command(CLI::App& app, CommandRunner& runner);

}  // namespace quenda_tool

#endif
