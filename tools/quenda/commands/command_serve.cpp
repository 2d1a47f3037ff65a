// SPDX-License-Identifier: MIT
// quenda serve [--listen ADDR] [--port P] [--cert FILE --key FILE]: serves this machine's card
// over the network to programs that choose QUENDA_DEVICE=remote://HOST:PORT. The server is a
// program of its own (quenda-serve, with the RPC libraries), which this command checks the
// options for and then becomes: the tool's own libraries and the device that its library's load
// opened are let go with the exec, as at any process's end, so the server alone holds the
// card, and a signal to this process reaches the server.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/error_codes.h"
#include "support/module_loader.h"
#include "support/platform.h"

namespace quenda_tool {
namespace {

struct ServeOptions {
  std::string listen = "127.0.0.1";
  unsigned port = 0;
  std::string cert;
  std::string key;
};

int serve(const ServeOptions& options) {
#if defined(QUENDA_SERVE_PROGRAM)
  const std::string program = program_beside(QUENDA_SERVE_PROGRAM, QUENDA_SERVE_PROGRAM_INSTALLED);
  if (program.empty()) {
    throw ToolFailure(std::string("the server's program ") + QUENDA_SERVE_PROGRAM +
                      " is not beside the tool nor in its install");
  }
  std::vector<std::string> argv = {program, options.listen, std::to_string(options.port)};
  if (!options.cert.empty()) {
    argv.push_back(options.cert);
    argv.push_back(options.key);
  }
  replace_process(program, argv);
  throw ToolFailure(program + " cannot be started (" + std::strerror(errno) + ")");
#else
  (void)options;
  throw ToolFailure(
      "quenda serve is not in this build: it is built on Linux where gRPC is (libgrpc++-dev)");
#endif
}

}  // namespace

void add_serve_command(CLI::App& app, CommandRunner& runner) {
  auto* command = app.add_subcommand(
      "serve",
      "Serve this machine's card over the network to programs run with "
      "QUENDA_DEVICE=remote://HOST:PORT and QUENDA_TOKEN; the first line printed gives both");
  auto options = std::make_shared<ServeOptions>();
  command->add_option("--listen", options->listen,
                      "The address to listen on: 127.0.0.1 (the default) serves this machine "
                      "only, 0.0.0.0 every network");
  command->add_option("--port", options->port, "The port; 0 (the default) takes a free one")
      ->check(CLI::Range(0, 65535));
  auto* cert = command
                   ->add_option("--cert", options->cert,
                                "Speak TLS with this certificate (PEM); needs --key")
                   ->check(CLI::ExistingFile);
  auto* key = command->add_option("--key", options->key, "The certificate's private key (PEM)")
                  ->check(CLI::ExistingFile);
  cert->needs(key);
  key->needs(cert);
  command->callback([&runner, options] {
    runner = [options] {
      if (options->listen.empty()) throw UsageError("--listen: give an address");
      return serve(*options);
    };
  });
}

}  // namespace quenda_tool
