// SPDX-License-Identifier: MIT
// quenda read: one conversion on each chosen channel, through the firmware's direct
// commands (Zor_SetPGA, Zor_SetChn, Zor_StartAD, Zor_ADR1).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <vector>

#include "commands/commands.h"
#include "commands/option_checks.h"
#include "commands/unit_options.h"
#include "quenda.h"
#include "support/card_presence.h"
#include "support/card_queries.h"
#include "support/error_codes.h"
#include "support/format.h"

namespace quenda_tool {
namespace {

struct ReadOptions {
  std::vector<unsigned> channels;
  UnitOptions units;
};

// The conversion result: the card's 12-bit code (Zor_ADR1 hands out the whole word).
constexpr std::uint16_t kCodeMask = 0x0FFF;

std::uint16_t convert(unsigned channel) {
  if (!Zor_SetChn(channel)) throw_last_error("Zor_SetChn");
  if (!Zor_StartAD()) throw_last_error("Zor_StartAD");
  std::uint16_t word = 0;
  if (!Zor_ADR1(&word)) throw_last_error("Zor_ADR1");
  return word;
}

int run_read(const ReadOptions& o) {
  require_ready_card();
  const ConfigInfoValues card = read_config_info();
  for (unsigned channel : o.channels) {
    if (channel >= static_cast<unsigned>(card.scan_channels)) {
      throw UsageError(format_text("CHANNEL: %u is not one of the card's channels; give 0 to %d",
                                   channel, card.scan_channels - 1));
    }
  }
  const SampleUnits units = units_for(o.units);
  set_gain(units.gain());
  std::printf("single conversions (Zor_SetChn, Zor_StartAD, Zor_ADR1), gain x%u, raw codes\n",
              units.gain());
  if (units.volts()) std::printf("unit: %s\n", units.describe().c_str());
  for (unsigned channel : o.channels) {
    std::uint16_t word = convert(channel);
    std::uint16_t code = word & kCodeMask;
    std::string line = format_text("ch%-4u %5u", channel, code);
    if (units.volts()) line += format_text("  %10.4f V", units.value(code));
    if (word != code) line += format_text("  (word 0x%04X)", word);
    std::printf("%s\n", line.c_str());
  }
  return kExitOk;
}

}  // namespace

void add_read_command(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<ReadOptions>();
  CLI::App* read = app.add_subcommand(
      "read", "One conversion on each channel given (Zor_SetChn, Zor_StartAD, Zor_ADR1)");
  read->add_option("channels", o->channels, "The channels to convert, in this order")
      ->required()
      ->transform(whole_number(0, 255));
  add_unit_options(*read, o->units);
  read->callback([&runner, o] { runner = [o] { return run_read(*o); }; });
}

}  // namespace quenda_tool
