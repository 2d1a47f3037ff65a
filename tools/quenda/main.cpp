// quenda: the command-line tool of the QM3816 card, built on the library's 34 functions.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string_view>

#include "commands/commands.h"
#include "scope/scope_command.h"
#include "support/error_codes.h"
#include "support/platform.h"

namespace {

// "quenda acquire": the deepest subcommand given, whose help the message points to.
std::string command_path(const CLI::App& app) {
  std::string path = app.get_name();
  const CLI::App* at = &app;
  for (;;) {
    auto chosen = at->get_subcommands();
    if (chosen.empty()) return path;
    at = chosen.front();
    path += " " + at->get_name();
  }
}

// One short line with the reason, and where the whole usage is; the usage itself only for
// --help.
int usage_failure(const CLI::App& app, const std::string& message) {
  std::fprintf(stderr, "quenda: %s\nsee %s --help\n", message.c_str(), command_path(app).c_str());
  return quenda_tool::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quenda_tool;
  // A reader that closes the pipe, or a full file-size limit, is a write error like any
  // other: the acquisition then stops the card and reports what reached the output.
  report_write_failures_as_errors();
  CLI::App app{"quenda: acquisition and direct access to the QM3816 card", "quenda"};
  app.require_subcommand(1, 1);
  app.set_version_flag("--version", tool_version_text());
  CommandRunner runner;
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
  add_completion_command(app, runner);
  add_scope_command(app, runner);

  // CLI11 reports an unknown subcommand only as a missing one; name it.
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    for (const CLI::App* sub : app.get_subcommands({})) known = known || sub->check_name(argv[1]);
    if (!known) return usage_failure(app, std::string("unknown command: ") + argv[1]);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForVersion&) {
    std::printf("%s\n", tool_version_text().c_str());
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    // CLI11 words a missing command in its own style; say it as the tool's other messages.
    if (std::string_view(e.what()) == "A subcommand is required") {
      return usage_failure(app, "a command is required");
    }
    return usage_failure(app, e.what());
  }

  try {
    return runner ? runner() : kExitUsage;
  } catch (const UsageError& e) {
    return usage_failure(app, e.what());
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "quenda: %s\n", e.what());
  }
  return kExitFailure;
}
