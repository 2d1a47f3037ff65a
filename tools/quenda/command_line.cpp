// SPDX-License-Identifier: MIT
#include "command_line.h"

#include "scope/scope_command.h"

namespace quenda_tool {

void add_every_command(CLI::App& app, CommandRunner& runner) {
  add_info_command(app, runner);
  add_rate_command(app, runner);
  add_acquire_command(app, runner);
  add_snapshot_command(app, runner);
  add_read_command(app, runner);
  add_dio_command(app, runner);
  add_da_command(app, runner);
  add_counter_command(app, runner);
  add_port_command(app, runner);
  add_replay_command(app, runner);
  add_serve_command(app, runner);
  add_completion_command(app, runner);
  add_scope_command(app, runner);
}

}  // namespace quenda_tool
