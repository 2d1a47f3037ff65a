// SPDX-License-Identifier: MIT
#include "sim/card/sim_firmware.h"

#include <algorithm>
#include <cstring>

#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "sim/card/sim_errors.h"

namespace quenda::sim {
namespace {

constexpr std::uint8_t kAllLines = 0xFF;  // command 10: byte 2 is the pattern of all eight
constexpr unsigned kMaxGainCode = 3;
constexpr std::uint16_t kBoardId = 0x3816;
constexpr std::uint8_t kInfoLayoutVersion = 1;
constexpr std::uint8_t kAdChannels = 32;
constexpr std::uint8_t kResolutionBits = 12;
constexpr char kBoardName[] = "QM3816";

// Bytes a command block must hold: its code and its argument bytes.
std::size_t argument_bytes(std::uint8_t command) {
  switch (command) {
    case CMD_INIT:
    case CMD_USB_PORT_IN:
    case CMD_USB_PORT_OUT:
    case CMD_READ_CARD_INFO:
    case CMD_READ_CALIBRATION:
    case CMD_WRITE_DA:
      return 4;
    case CMD_SET_PGA:
    case CMD_SET_CHANNEL:
    case CMD_READ_DI:
      return 2;
    case CMD_WRITE_DO:
      return 3;
    case CMD_COUNTER_OUT:
      return 5;
    default:
      return 1;
  }
}

// A write command's acknowledgement: its code and the values it now holds, as far as the
// output reaches.
void acknowledge(OutBytes out, std::initializer_list<std::uint8_t> bytes) {
  clear(out);
  std::size_t i = 0;
  for (std::uint8_t b : bytes) {
    if (i >= out.size()) return;
    out[i++] = b;
  }
}

}  // namespace

Firmware::Firmware(const Settings& settings, AnalogInputs& analog)
    : settings_(settings), analog_(analog) {
  power_on();
}

void Firmware::power_on() {
  analog_.reset();
  std::memset(counter_bytes_, 0, sizeof counter_bytes_);
  outputs_ = 0;
  channel_ = 0;
  latched_ = 0;
  has_latched_ = false;
}

std::uint32_t Firmware::execute(InBytes in, OutBytes out, std::uint64_t now_tick) {
  if (in.empty()) return SIM_ERR_INPUT_TOO_SHORT;
  const std::uint8_t command = in[0];
  if (in.size() < argument_bytes(command)) return SIM_ERR_INPUT_TOO_SHORT;
  switch (command) {
    case CMD_INIT:
      // A firmware initialisation returns the I/O to its power-on state; ports keep theirs.
      power_on();
      std::memcpy(init_bytes_, &in[1], sizeof init_bytes_);
      acknowledge(out, {command, in[1], in[2], in[3]});
      return 0;
    case CMD_READ_AD_BLOCK:
      return read_block(out, now_tick);
    case CMD_SET_PGA:
      if (in[1] > kMaxGainCode) return SIM_ERR_BAD_ARGUMENT;
      analog_.set_gain(in[1]);
      acknowledge(out, {command, in[1]});
      return 0;
    case CMD_SET_CHANNEL:
      channel_ = in[1];
      acknowledge(out, {command, in[1]});
      return 0;
    case CMD_START_AD:
      latched_ = analog_.sample(channel_, now_tick);
      has_latched_ = true;
      acknowledge(out, {command, channel_});
      return 0;
    case CMD_READ_AD_ONE:
      if (out.size() < 2) return SIM_ERR_OUTPUT_TOO_SMALL;
      clear(out);
      // Without a conversion started since power-on, the read converts at once.
      put_u16(out.data(), has_latched_ ? latched_ : analog_.sample(channel_, now_tick));
      return 0;
    case CMD_READ_DI:
      return read_di(in, out);
    case CMD_WRITE_DO:
      return write_do(in, out);
    case CMD_WRITE_DA: {
      if (in[1] >= kDaChannels) return SIM_ERR_BAD_ARGUMENT;
      const auto code = static_cast<std::uint16_t>(in[2] | ((in[3] & 0x0F) << 8));
      analog_.set_da(in[1], code);
      acknowledge(out, {command, in[1], static_cast<std::uint8_t>(code),
                        static_cast<std::uint8_t>(code >> 8)});
      return 0;
    }
    case CMD_COUNTER_OUT:
      std::memcpy(counter_bytes_, &in[1], sizeof counter_bytes_);
      acknowledge(out, {command, in[1], in[2], in[3], in[4]});
      return 0;
    case CMD_USB_PORT_IN:
      return port_in(in, out);
    case CMD_USB_PORT_OUT:
      return port_out(in, out);
    case CMD_READ_CARD_INFO:
      return card_info(out);
    case CMD_READ_CALIBRATION:
      if (out.size() < 4) return SIM_ERR_OUTPUT_TOO_SMALL;
      clear(out);
      put_u16(&out[0], settings_.cal_offset);
      put_u16(&out[2], settings_.cal_gain);
      return 0;
    default:
      return SIM_ERR_UNKNOWN_COMMAND;
  }
}

std::uint32_t Firmware::card_info(OutBytes out) const {
  if (out.size() < kCardInfoBytes) return SIM_ERR_OUTPUT_TOO_SMALL;
  clear(out);
  std::uint8_t* info = out.data();
  put_u16(&info[0], kBoardId);
  info[2] = settings_.rate_code;
  info[3] = kInfoLayoutVersion;
  info[4] = settings_.model;
  info[5] = kAdChannels;
  info[6] = kDaChannels;
  info[7] = kDigitalLines;
  info[8] = kDigitalLines;
  info[9] = kResolutionBits;
  put_u32(&info[10], 12000000);
  std::memcpy(&info[16], kBoardName, sizeof kBoardName - 1);
  put_u16(&info[32], init_.p1);
  put_u16(&info[34], init_.p2);
  put_u32(&info[36], init_.p3);
  put_u16(&info[40], init_.p4);
  info[42] = init_.received ? 1 : 0;
  return 0;
}

// Byte i < 8: the level (0 or 1) of digital input i; byte 8: all eight as a pattern, bit i =
// input i; further bytes 0. The inputs are wired to the outputs: input i reads output i.
std::uint32_t Firmware::read_di(InBytes in, OutBytes out) const {
  const std::size_t count = in[1];
  if (out.size() < count) return SIM_ERR_OUTPUT_TOO_SMALL;
  clear(out);
  const std::uint8_t inputs = outputs_;
  for (std::size_t i = 0; i < count; ++i) {
    if (i < kDigitalLines) out[i] = (inputs >> i) & 1;
    if (i == kDigitalLines) out[i] = inputs;
  }
  return 0;
}

// Byte 1: the line 0..7 and byte 2 its level (non-zero is high); or byte 1 = 0xFF and byte 2
// the pattern of all eight lines.
std::uint32_t Firmware::write_do(InBytes in, OutBytes out) {
  const std::uint8_t line = in[1];
  if (line == kAllLines) {
    outputs_ = in[2];
  } else if (line < kDigitalLines) {
    const auto bit = static_cast<std::uint8_t>(1u << line);
    outputs_ = in[2] != 0 ? (outputs_ | bit) : (outputs_ & ~bit);
  } else {
    return SIM_ERR_BAD_ARGUMENT;
  }
  acknowledge(out, {CMD_WRITE_DO, in[1], in[2], outputs_});
  return 0;
}

// Conversions of the selected channel and the ones after it, one word each for as many
// words as the output holds, taken at the same instant; bits 12..15 carry the low four bits
// of the word's channel number.
std::uint32_t Firmware::read_block(OutBytes out, std::uint64_t now_tick) const {
  if (out.size() < 2) return SIM_ERR_OUTPUT_TOO_SMALL;
  if (out.size() % 2 != 0) out[out.size() - 1] = 0;
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
    const auto channel = static_cast<std::uint8_t>(channel_ + i / 2);
    const std::uint32_t word = analog_.sample(channel, now_tick) | ((channel & 0xFu) << 12);
    put_u16(&out[i], word);
  }
  return 0;
}

std::uint32_t Firmware::port_in(InBytes in, OutBytes out) const {
  const std::uint32_t count = in[1];
  if (count > kMaxPortRun) return SIM_ERR_BAD_ARGUMENT;
  if (out.size() < count) return SIM_ERR_OUTPUT_TOO_SMALL;
  clear(out);
  const std::uint32_t port = get_u16(&in[2]);
  for (std::uint32_t i = 0; i < count; ++i) out[i] = ports_[(port + i) % kPortSpaceBytes];
  return 0;
}

std::uint32_t Firmware::port_out(InBytes in, OutBytes out) {
  const std::uint32_t count = in[1];
  if (count > kMaxPortRun) return SIM_ERR_BAD_ARGUMENT;
  if (in.size() < 4 + count) return SIM_ERR_INPUT_TOO_SHORT;
  const std::uint32_t port = get_u16(&in[2]);
  for (std::uint32_t i = 0; i < count; ++i) ports_[(port + i) % kPortSpaceBytes] = in[4 + i];
  acknowledge(out, {CMD_USB_PORT_OUT, in[1]});
  return 0;
}

}  // namespace quenda::sim
