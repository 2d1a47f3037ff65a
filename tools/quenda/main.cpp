// SPDX-License-Identifier: MIT
// quenda: the command-line tool of the QM3816 card, built on the library's 34 functions.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "command_line.h"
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

// What went to standard output reached it (a reader that went away is a normal end): a
// failed flush or close fails the command.
int with_standard_output_closed(int status) {
  int error = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) error = errno != 0 ? errno : EIO;
  if (std::fclose(stdout) != 0 && error == 0) error = errno;
  if (error == 0 || quenda_tool::is_reader_gone(error)) return status;
  std::fprintf(stderr, "quenda: cannot write standard output: %s\n", std::strerror(error));
  return status == quenda_tool::kExitOk ? quenda_tool::kExitFailure : status;
}

int run(int argc, char** argv);

}  // namespace

#ifdef __linux__
// Before anything opens a file or a socket, the library's load included: a program's
// preinit functions run before the initialisers of the libraries it loads.
[[gnu::used, gnu::section(".preinit_array")]] static void (*const keep_descriptors)() =
    &quenda_tool::keep_standard_descriptors_open;
#endif

int main(int argc, char** argv) {
  // Again where there is no preinit (a second call changes nothing).
  quenda_tool::keep_standard_descriptors_open();
  return with_standard_output_closed(run(argc, argv));
}

namespace {

int run(int argc, char** argv) {
  using namespace quenda_tool;
  // A reader that closes the pipe, or a full file-size limit, is a write error like any
  // other: the acquisition then stops the card and reports what reached the output.
  report_write_failures_as_errors();
  CLI::App app{"quenda: acquisition and direct access to the QM3816 card", "quenda"};
  app.require_subcommand(1, 1);
  app.set_version_flag("--version", tool_version_text());
  CommandRunner runner;
  add_commands_for(app, runner, argc > 1 ? std::string_view(argv[1]) : std::string_view());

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
  } catch (const UsageError& e) {
    // A command's own check of its options, in its parse callback.
    return usage_failure(app, e.what());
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

}  // namespace
