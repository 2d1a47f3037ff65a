// SPDX-License-Identifier: MIT
// The tool's command line: every command registered on the application, as main parses it
// (and the fuzz target of the argument parsing with it).
#ifndef QUENDA_TOOL_COMMAND_LINE_H
#define QUENDA_TOOL_COMMAND_LINE_H

#include <string_view>

#include "commands/commands.h"

namespace quenda_tool {

// Registers every command on app; runner is set to the one given when app parses.
void add_every_command(CLI::App& app, CommandRunner& runner);

// What a run whose first argument is first_word can use: that command alone when it names one
// exactly (building every command's options is most of the tool's start-up), else every
// command. The command's own parse is the same either way.
void add_commands_for(CLI::App& app, CommandRunner& runner, std::string_view first_word);

}  // namespace quenda_tool

#endif
