// SPDX-License-Identifier: MIT
// quenda dio, da and counter: the firmware's digital I/O, D/A and counter commands.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/option_checks.h"
#include "quenda.h"
#include "support/error_codes.h"

namespace quenda_tool {
namespace {

struct DioOptions {
  int pattern = -1;  // all eight outputs, or -1
  int line = -1;     // one output line, or -1
  unsigned level = 0;
};

// The card's firmware answers a digital input read of 9 bytes with the level of each line
// (bytes 0..7) and all eight as a pattern (byte 8); its output command takes a line and a
// level, or 0xFF and a pattern.
constexpr unsigned kInputBytes = 9;
constexpr unsigned kAllLines = 0xFF;

std::string bits_of(unsigned byte) {
  std::string bits;
  for (int bit = 7; bit >= 0; --bit) bits += (byte >> bit) & 1 ? '1' : '0';
  return bits;
}

int run_dio(const DioOptions& o) {
  if (o.pattern >= 0) {
    if (!Zor_DO(kAllLines, static_cast<unsigned>(o.pattern))) throw_last_error("Zor_DO");
    std::printf("digital outputs set to pattern 0x%02X (Zor_DO)\n", o.pattern);
  } else if (o.line >= 0) {
    if (!Zor_DO(static_cast<unsigned>(o.line), o.level)) throw_last_error("Zor_DO");
    std::printf("digital output line %d set %s (Zor_DO)\n", o.line, o.level ? "high" : "low");
  }
  std::uint16_t values[kInputBytes] = {};
  if (!Zor_DI(kInputBytes, values)) throw_last_error("Zor_DI");
  std::printf("digital inputs (Zor_DI): lines 0..7 =");
  for (unsigned i = 0; i < 8; ++i) std::printf(" %u", values[i]);
  std::printf(", pattern 0x%02X (bits 7..0: %s)\n", values[8], bits_of(values[8]).c_str());
  return kExitOk;
}

struct DaOptions {
  unsigned channel = 0;
  unsigned value = 0;
};

int run_da(const DaOptions& o) {
  if (!Zor_DA(o.value, o.channel)) throw_last_error("Zor_DA");
  std::printf("D/A channel %u set to %u (of 0..4095)\n", o.channel, o.value);
  return kExitOk;
}

struct CounterOptions {
  std::vector<unsigned> values;
};

int run_counter(const CounterOptions& o) {
  const std::vector<unsigned>& v = o.values;
  if (!Zor_CounterOut(v[0], v[1], v[2], v[3])) throw_last_error("Zor_CounterOut");
  std::printf("counter output set (Zor_CounterOut %u, %u, %u, %u)\n", v[0], v[1], v[2], v[3]);
  return kExitOk;
}

}  // namespace

void add_dio_command(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<DioOptions>();
  CLI::App* dio = app.add_subcommand(
      "dio", "Read the digital inputs (Zor_DI); set the digital outputs first (Zor_DO) if asked");
  CLI::Option* pattern =
      dio->add_option("--pattern", options->pattern, "Set all eight outputs to this bit pattern")
          ->transform(whole_number(0, 255, true));
  // Setting a line takes its level too: a command that does not say what to write writes
  // nothing.
  CLI::Option* line =
      dio->add_option("--line", options->line, "Set one output line (0..7), with --level")
          ->transform(whole_number(0, 7))
          ->excludes(pattern);
  CLI::Option* level = dio->add_option("--level", options->level, "The level for --line: 0 or 1")
                           ->transform(whole_number(0, 1))
                           ->needs(line);
  line->needs(level);
  dio->callback([&runner, options] { runner = [options] { return run_dio(*options); }; });
}

void add_da_command(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<DaOptions>();
  CLI::App* da = app.add_subcommand("da", "Set one D/A output (Zor_DA)");
  da->add_option("-c,--channel", options->channel, "D/A channel (0..3)")
      ->required()
      ->transform(whole_number(0, 3));
  da->add_option("-v,--value", options->value, "Output code (0..4095)")
      ->required()
      ->transform(whole_number(0, 4095));
  da->callback([&runner, options] { runner = [options] { return run_da(*options); }; });
}

void add_counter_command(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<CounterOptions>();
  CLI::App* counter = app.add_subcommand(
      "counter", "Program the counter output (Zor_CounterOut with its four arguments)");
  counter->add_option("values", options->values, "P1 P2 P3 P4, 0..255 each")
      ->required()
      ->expected(4)
      ->transform(whole_number(0, 255));
  counter->callback([&runner, options] { runner = [options] { return run_counter(*options); }; });
}

}  // namespace quenda_tool
