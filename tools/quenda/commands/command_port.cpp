// SPDX-License-Identifier: MIT
// quenda port: I/O port reads and writes through the driver, and the firmware's byte-port
// runs.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/option_checks.h"
#include "quenda.h"
#include "support/error_codes.h"
#include "support/format.h"

namespace quenda_tool {
namespace {

struct PortOptions {
  unsigned port = 0;
  unsigned width = 8;
  std::string value;  // checked against the width when the command runs
  unsigned count = 1;
  std::vector<unsigned> bytes;
};

// The port reads return their value; a failure is known only from the error code.
void check_port_call(const char* call) {
  if (GetLastADError() != ERR_NONE) throw_last_error(call);
}

int run_port_in(const PortOptions& o) {
  std::uint32_t value = 0;
  const char* call = "inportb";
  switch (o.width) {
    case 8:
      value = inportb(o.port);
      break;
    case 16:
      value = inport(o.port), call = "inport";
      break;
    default:
      value = inportdw(o.port), call = "inportdw";
      break;
  }
  check_port_call(call);
  std::printf("port 0x%X (%u bits, %s): 0x%X = %u\n", o.port, o.width, call, value, value);
  return kExitOk;
}

// The value as a number that fits the port's width; the library would send only its low bits.
std::uint32_t value_for_width(const std::string& text, unsigned width) {
  const std::int64_t high = (std::int64_t{1} << width) - 1;
  std::optional<std::int64_t> value = parse_whole_number(text);
  if (!value)
    throw UsageError("VALUE: " + text + " is not a whole number; give " +
                     accepted_range(0, high, true));
  if (*value < 0 || *value > high) {
    throw UsageError(format_text("VALUE: %s does not fit %u bits; give ", text.c_str(), width) +
                     accepted_range(0, high, true));
  }
  return static_cast<std::uint32_t>(*value);
}

int run_port_out(const PortOptions& o) {
  const std::uint32_t value = value_for_width(o.value, o.width);
  const char* call = "outportb";
  switch (o.width) {
    case 8:
      outportb(o.port, value);
      break;
    case 16:
      outport(o.port, value), call = "outport";
      break;
    default:
      outportdw(o.port, value), call = "outportdw";
      break;
  }
  check_port_call(call);
  std::printf("port 0x%X (%u bits, %s) written: 0x%X\n", o.port, o.width, call, value);
  return kExitOk;
}

int run_firmware_in(const PortOptions& o) {
  std::vector<std::uint16_t> values(o.count, 0);
  if (!Zor_USB_Inportb(o.port, o.count, values.data())) throw_last_error("Zor_USB_Inportb");
  std::printf("firmware port 0x%X, %u byte%s:", o.port, o.count, o.count == 1 ? "" : "s");
  for (std::uint16_t v : values) std::printf(" %02X", v);
  std::printf("\n");
  return kExitOk;
}

int run_firmware_out(const PortOptions& o) {
  std::vector<std::uint16_t> values(o.bytes.begin(), o.bytes.end());
  auto count = static_cast<std::uint32_t>(values.size());
  if (!Zor_USB_Outportb(o.port, count, values.data())) throw_last_error("Zor_USB_Outportb");
  std::printf("firmware port 0x%X, %u byte%s written:", o.port, count, count == 1 ? "" : "s");
  for (std::uint16_t v : values) std::printf(" %02X", v);
  std::printf("\n");
  return kExitOk;
}

void add_port_number(CLI::App& command, PortOptions& o) {
  command.add_option("port", o.port, "Port number (0..0xFFFF; 0x for hex)")
      ->required()
      ->transform(whole_number(0, 0xFFFF, true));
}

void add_width(CLI::App& command, PortOptions& o) {
  command.add_option("-w,--width", o.width, "Access width in bits: 8, 16 or 32")
      ->check(one_of(kWidthWords));
}

}  // namespace

void add_port_command(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<PortOptions>();
  CLI::App* port = app.add_subcommand("port", "Read or write I/O ports through the driver");
  port->require_subcommand(1, 1);

  CLI::App* in = port->add_subcommand("in", "Read a port (inportb, inport, inportdw)");
  add_width(*in, *o);
  add_port_number(*in, *o);
  in->callback([&runner, o] { runner = [o] { return run_port_in(*o); }; });

  CLI::App* out = port->add_subcommand("out", "Write a port (outportb, outport, outportdw)");
  add_width(*out, *o);
  add_port_number(*out, *o);
  out->add_option("value", o->value, "Value to write; it must fit the width")->required();
  out->callback([&runner, o] { runner = [o] { return run_port_out(*o); }; });

  CLI::App* fw_in =
      port->add_subcommand("fw-in", "Read a run of bytes from a firmware port (Zor_USB_Inportb)");
  add_port_number(*fw_in, *o);
  fw_in->add_option("count", o->count, "Bytes to read (1..64)")->transform(whole_number(1, 64));
  fw_in->callback([&runner, o] { runner = [o] { return run_firmware_in(*o); }; });

  CLI::App* fw_out =
      port->add_subcommand("fw-out", "Write a run of bytes to a firmware port (Zor_USB_Outportb)");
  add_port_number(*fw_out, *o);
  fw_out->add_option("bytes", o->bytes, "1 to 64 bytes, 0..255 each")
      ->required()
      ->expected(1, 64)
      ->transform(whole_number(0, 255, true));
  fw_out->callback([&runner, o] { runner = [o] { return run_firmware_out(*o); }; });
}

}  // namespace quenda_tool
