// quenda dio, da and counter: the firmware's digital I/O, D/A and counter commands.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <vector>

#include "commands.h"
#include "error_codes.h"
#include "quenda.h"

namespace quenda_tool {
namespace {

struct DioOptions {
  unsigned count = 1;
  std::vector<unsigned> write;
};

std::string bits_of(unsigned byte) {
  std::string bits;
  for (int bit = 7; bit >= 0; --bit) bits += (byte >> bit) & 1 ? '1' : '0';
  return bits;
}

int run_dio(const DioOptions& o) {
  if (!o.write.empty()) {
    unsigned p1 = o.write[0];
    unsigned p2 = o.write.size() > 1 ? o.write[1] : 0;
    if (!Zor_DO(p1, p2)) throw_last_error("Zor_DO");
    std::printf("digital outputs written (Zor_DO %u, %u): 0x%02X = %s\n", p1, p2, p1,
                bits_of(p1).c_str());
    return kExitOk;
  }
  std::vector<std::uint16_t> values(o.count, 0);
  if (!Zor_DI(o.count, values.data())) throw_last_error("Zor_DI");
  for (unsigned i = 0; i < o.count; ++i) {
    std::printf("digital inputs byte %u: 0x%02X = %s\n", i, values[i], bits_of(values[i]).c_str());
  }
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
      "dio", "Read the digital inputs (Zor_DI), or write the digital outputs (Zor_DO)");
  CLI::Option* count = dio->add_option("-n,--count", options->count, "Input bytes to read (1..100)")
                           ->check(CLI::Range(1, 100));
  dio->add_option("-w,--write", options->write,
                  "Write the outputs: VALUE [P2] (Zor_DO's two arguments, 0..255 each)")
      ->expected(1, 2)
      ->check(CLI::Range(0, 255))
      ->excludes(count);
  dio->callback([&runner, options] { runner = [options] { return run_dio(*options); }; });
}

void add_da_command(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<DaOptions>();
  CLI::App* da = app.add_subcommand("da", "Set one D/A output (Zor_DA)");
  da->add_option("-c,--channel", options->channel, "D/A channel (0..3)")
      ->required()
      ->check(CLI::Range(0, 3));
  da->add_option("-v,--value", options->value, "Output code (0..4095)")
      ->required()
      ->check(CLI::Range(0, 4095));
  da->callback([&runner, options] { runner = [options] { return run_da(*options); }; });
}

void add_counter_command(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<CounterOptions>();
  CLI::App* counter = app.add_subcommand(
      "counter", "Program the counter output (Zor_CounterOut with its four arguments)");
  counter->add_option("values", options->values, "P1 P2 P3 P4, 0..255 each")
      ->required()
      ->expected(4)
      ->check(CLI::Range(0, 255));
  counter->callback([&runner, options] { runner = [options] { return run_counter(*options); }; });
}

}  // namespace quenda_tool
