// quenda rate: the rate planner alone.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "commands/commands.h"
#include "commands/rate_options.h"
#include "quenda.h"
#include "support/format.h"

namespace quenda_tool {
namespace {

struct RateOptions {
  int channels = 1;
  int rate = 0;
};

int run_rate(const RateOptions& o) {
  double per_channel = ChannelFrq(o.channels, o.rate);
  std::printf("requested rate %d with %d channel%s\n", o.rate, o.channels,
              o.channels == 1 ? "" : "s");
  std::printf("  per channel         %s Hz (ChannelFrq)\n", format_number(per_channel).c_str());
  std::printf("  all channels        %s samples/s\n",
              format_number(per_channel * o.channels).c_str());
  if (per_channel > 0) {
    std::printf("  scan period         %s s\n", format_number(1.0 / per_channel).c_str());
  }
  return kExitOk;
}

}  // namespace

void add_rate_options(CLI::App& command, int& channels, int& rate) {
  command.add_option("-c,--channels", channels, "Channels per scan (1..65535)")
      ->required()
      ->check(CLI::Range(1, 65535));
  command
      .add_option("-r,--rate", rate,
                  "Requested rate: Hz when positive, one period every -rate seconds when negative")
      ->required()
      ->check(CLI::Range(-100000, 100000));
}

void add_rate_command(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<RateOptions>();
  CLI::App* rate = app.add_subcommand("rate", "Show the per-channel rate a requested rate gives");
  add_rate_options(*rate, options->channels, options->rate);
  rate->callback([&runner, options] { runner = [options] { return run_rate(*options); }; });
}

}  // namespace quenda_tool
