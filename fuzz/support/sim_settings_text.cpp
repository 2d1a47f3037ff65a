// SPDX-License-Identifier: MIT
#include "fuzz/support/sim_settings_text.h"

#include <cstdint>
#include <iterator>

#include "protocol/control_codes.h"

namespace quenda::fuzz {
namespace {

constexpr int kModels[] = {0, 2, 7, 8, 1, -1};
constexpr std::uint32_t kCodes[] = {
    IOCTL_CARD_INIT,     IOCTL_QUERY_BUFFER,      IOCTL_START_ACQUISITION, IOCTL_STOP_ACQUISITION,
    IOCTL_READ_BLOCK,    IOCTL_READ_RECENT_BLOCK, IOCTL_READ_SNAPSHOT,     IOCTL_COMMAND,
    IOCTL_PORT_IN_BYTE,  IOCTL_PORT_IN_WORD,      IOCTL_PORT_IN_DWORD,     IOCTL_PORT_OUT_BYTE,
    IOCTL_PORT_OUT_WORD, IOCTL_PORT_OUT_DWORD,    IOCTL_GET_LAST_ERROR,    IOCTL_CARD_FREQUENCY};
constexpr std::uint32_t kErrors[] = {0, 1, 18, 4097, 4102, 0xFFFFFFFF};
constexpr const char* kPaces[] = {"none", "fast:1000000", "fast:100000"};

}  // namespace

std::string safe_sim_settings(ByteReader& in) {
  std::string text = "pace=";
  text += kPaces[in.byte() % std::size(kPaces)];
  text += ",buffers=" + std::to_string(1 + in.byte() % 8);
  text += ",model=" + std::to_string(kModels[in.byte() % std::size(kModels)]);
  text += ",rate_code=" + std::to_string(static_cast<std::int8_t>(in.byte()));
  const std::uint16_t offset = in.u16();
  const std::uint16_t gain = in.u16();
  text += ",cal=" + std::to_string(offset) + ":" + std::to_string(gain);
  text += ",seed=" + std::to_string(in.byte());
  for (int n = in.byte() % 4; n > 0; --n) {
    const std::uint8_t pick = in.byte();
    text += ",refuse=" + std::to_string(kCodes[pick % std::size(kCodes)]) + ":" +
            std::to_string(kErrors[(pick >> 4) % std::size(kErrors)]);
    const std::uint8_t count = in.byte();
    if (count < 200) text += ":" + std::to_string(count % 4);
  }
  if (in.byte() % 2 == 1) {
    text += ",ch" + std::to_string(in.byte() % 12) + "=dc:0:0:" + std::to_string(in.u16() % 4096);
  }
  return text;
}

}  // namespace quenda::fuzz
