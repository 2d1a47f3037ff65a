// SPDX-License-Identifier: MIT
// Fuzzes the simulated card's QM3816_SIM settings through the device open, as the library
// opens it: any text must give either a card or a failed open, never a crash, and the open
// must fail exactly when the text holds a malformed item (or asks for an absent card).
//
// Input: byte 0 bit 0 appends a trace item that writes to /dev/null; the rest is the text.
// The text cannot name a trace file of its own: "trace" in it is changed to an unknown key.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support/require.h"
#include "platform/platform.h"
#include "protocol/control_codes.h"
#include "sim/card/sim_settings.h"
#include "transport/inprocess/device_driver.h"

namespace {

constexpr const char* kCardPath = "\\\\.\\QM3816";

std::string settings_text(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));  // the environment ends a value at its first zero
  for (std::size_t at = text.find("trace"); at != std::string::npos; at = text.find("trace")) {
    text[at + 4] = '_';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenda;
  if (size == 0) return 0;
  std::string text = settings_text(data + 1, size - 1);
  if (data[0] & 1) text += ",trace=/dev/null";

  sim::Settings expected;
  sim::SettingsProblem problem;
  const bool well_formed = sim::parse_settings(text, expected, problem);
  FUZZ_REQUIRE(well_formed || !problem.empty());

  ::setenv(sim::kSettingsVariable, text.c_str(), 1);
  transport::set_device_driver(nullptr);
  const platform::Handle card = transport::device_open(kCardPath);
  const bool opened = card != platform::kInvalidHandle;
  FUZZ_REQUIRE(opened == (well_formed && !expected.absent));
  if (!opened) return 0;

  // The card that opened answers its information block with the model and rate code asked.
  std::uint8_t command[4] = {CMD_READ_CARD_INFO, 64, 0, 0};
  std::uint8_t info[64] = {};
  const bool answered =
      transport::device_control(card, IOCTL_COMMAND, command, sizeof command, info, sizeof info);
  bool refused_by_setting = false;
  for (const sim::RefuseRule& rule : expected.refusals) {
    if (rule.code == IOCTL_COMMAND && (!rule.limited || rule.remaining > 0)) {
      refused_by_setting = true;
    }
  }
  FUZZ_REQUIRE(answered != refused_by_setting);
  if (answered) {
    FUZZ_REQUIRE(info[2] == expected.rate_code);
    FUZZ_REQUIRE(info[4] == expected.model);
  }
  transport::device_close(card);
  return 0;
}
