// SPDX-License-Identifier: MIT
// quenda scope: the live view of the card in a browser.
#ifndef QUENDA_TOOL_SCOPE_SCOPE_COMMAND_H
#define QUENDA_TOOL_SCOPE_SCOPE_COMMAND_H

#include "commands/commands.h"

namespace quenda_tool {

// Registers "scope"; in a build without the page it explains why it is missing.
void add_scope_command(CLI::App& app, CommandRunner& runner);

}  // namespace quenda_tool

#endif
