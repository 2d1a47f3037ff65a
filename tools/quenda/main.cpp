// quenda: the command-line tool of the QM3816 card, built on the library's 34 functions.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <exception>

#include "commands/commands.h"
#include "scope/scope_command.h"
#include "support/error_codes.h"

namespace {

// The help of the chosen subcommand (app.help() follows the selection) after the message.
int usage_failure(const CLI::App& app, const std::string& message) {
  std::fprintf(stderr, "quenda: %s\n\n%s", message.c_str(), app.help().c_str());
  return quenda_tool::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quenda_tool;
  // A closed pipe on the output is a write error like any other: the acquisition then stops
  // the card, prints its summary and says so, instead of dying mid-run.
  std::signal(SIGPIPE, SIG_IGN);
  CLI::App app{"quenda: acquisition and direct access to the QM3816 card", "quenda"};
  app.require_subcommand(1, 1);
  CommandRunner runner;
  add_info_command(app, runner);
  add_rate_command(app, runner);
  add_acquire_command(app, runner);
  add_snapshot_command(app, runner);
  add_dio_command(app, runner);
  add_da_command(app, runner);
  add_counter_command(app, runner);
  add_port_command(app, runner);
  add_scope_command(app, runner);

  // CLI11 reports an unknown subcommand only as a missing one; name it.
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    for (const CLI::App* sub : app.get_subcommands({})) known = known || sub->check_name(argv[1]);
    if (!known) return usage_failure(app, std::string("unknown subcommand: ") + argv[1]);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    return usage_failure(app, e.what());
  }

  try {
    return runner ? runner() : kExitUsage;
  } catch (const UsageError& e) {
    return usage_failure(app, e.what());
  } catch (const CallFailed& e) {
    std::fprintf(stderr, "quenda: %s\n", e.what());
  } catch (const ToolFailure& e) {
    std::fprintf(stderr, "quenda: %s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quenda: %s\n", e.what());
  }
  return kExitFailure;
}
