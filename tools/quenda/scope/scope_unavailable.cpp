// SPDX-License-Identifier: MIT
// quenda scope in a build that could not make its page: the command is there and says why.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "scope/scope_command.h"

namespace quenda_tool {

void add_scope_command(CLI::App& app, CommandRunner& runner) {
  CLI::App* scope = app.add_subcommand("scope", "A live view of the card (not in this build)");
  scope->allow_extras();
  scope->callback([&runner] {
    runner = [] {
      std::fprintf(stderr,
                   "quenda: scope is not in this build: %s. Install what is missing and build "
                   "again.\n",
                   QUENDA_SCOPE_MISSING);
      return kExitFailure;
    };
  });
}

}  // namespace quenda_tool
