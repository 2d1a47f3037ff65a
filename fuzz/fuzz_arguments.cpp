// SPDX-License-Identifier: MIT
// Fuzzes the tool's command line: the application with every command's options, as main
// builds it, parses an argument list. Any list must be taken or refused with CLI11's
// ParseError, never a crash, a hang or another exception; the commands themselves do not
// run. Each argument also goes to the number readers the options and the commands use
// (std::from_chars based, no exception), whose answers must be finite and in range.
//
// Input: the arguments after the program's name, each ended by a zero byte (the last one by
// the input's end).
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "fuzz/support/require.h"
#include "quenda/channel_list.hpp"
#include "quenda/quantity.hpp"
#include "quenda/trigger.hpp"
#include "support/number_text.h"

namespace {

std::vector<std::string> arguments_of(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    arguments.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return arguments;
}

void read_numbers(std::string_view text) {
  if (std::optional<double> v = quenda_tool::parse_finite_number(text)) {
    FUZZ_REQUIRE(std::isfinite(*v));
  }
  if (std::optional<std::int64_t> v = quenda_tool::parse_whole_number(text)) {
    FUZZ_REQUIRE(*v >= -(std::int64_t{1} << 62) && *v <= (std::int64_t{1} << 62));
  }
  for (quenda::Quantity q : {quenda::Quantity::count, quenda::Quantity::rate,
                             quenda::Quantity::duration, quenda::Quantity::value}) {
    quenda::Parsed<double> v = quenda::parse_quantity(text, q, true);
    if (v) FUZZ_REQUIRE(std::isfinite(*v.value));
  }
  quenda::Parsed<std::int64_t> count = quenda::parse_count(text, 1, 65535);
  if (count) FUZZ_REQUIRE(*count.value >= 1 && *count.value <= 65535);
  (void)quenda::parse_channel_list(text, 32);
  (void)quenda::parse_trigger_condition(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments = arguments_of(data, size);
  std::vector<char*> argv{const_cast<char*>("quenda")};
  for (std::string& a : arguments) {
    argv.push_back(a.data());
    read_numbers(a);
  }
  argv.push_back(nullptr);

  CLI::App app{"quenda", "quenda"};
  app.require_subcommand(1, 1);
  app.set_version_flag("--version", "fuzz");
  quenda_tool::CommandRunner runner;
  quenda_tool::add_every_command(app, runner);
  try {
    app.parse(static_cast<int>(argv.size() - 1), argv.data());
  } catch (const CLI::ParseError&) {
    // refused, with CLI11's message (help and version requests are such errors too)
  }
  return 0;
}
