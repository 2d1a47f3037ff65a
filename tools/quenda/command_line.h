// SPDX-License-Identifier: MIT
// The tool's command line: every command registered on the application, as main parses it
// (and the fuzz target of the argument parsing with it).
#ifndef QUENDA_TOOL_COMMAND_LINE_H
#define QUENDA_TOOL_COMMAND_LINE_H

#include "commands/commands.h"

namespace quenda_tool {

// Registers every command on app; runner is set to the one given when app parses.
void add_every_command(CLI::App& app, CommandRunner& runner);

}  // namespace quenda_tool

#endif
