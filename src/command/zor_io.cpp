// SPDX-License-Identifier: MIT
// The direct commands for firmware set-up, digital and analog I/O and the counter output.
#include "command/direct_command.h"
#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "quenda.h"

namespace {

// The response block holds 100 bytes: at most 100 digital input bytes or 50 A/D words.
constexpr std::uint16_t kMaxDigitalInputs = quenda::kBlockSize;
constexpr std::uint16_t kMaxAdWords = quenda::kBlockSize / 2;
constexpr std::uint16_t kAdCodeMask = 0x0FFF;

}  // namespace

extern "C" {

QUENDA_API std::uint32_t QUENDA_CALL Zor_Init(std::uint32_t p1, std::uint32_t p2,
                                              std::uint32_t p3) {
  using namespace quenda;
  std::uint8_t* block = state().CommandBlock;
  block[0] = CMD_INIT;
  block[1] = low_byte(p3);  // the last argument leads, the others follow in order
  block[2] = low_byte(p1);
  block[3] = low_byte(p2);
  return exchange_result();
}

QUENDA_API std::uint32_t QUENDA_CALL Zor_ADResult(std::uint32_t count, std::uint16_t* values) {
  using namespace quenda;
  const std::uint16_t n = low_word(count);
  if (refuse_count_above(n, kMaxAdWords)) return 0;
  LibraryState& s = state();
  s.CommandBlock[0] = CMD_READ_AD_BLOCK;
  if (!exchange_command_block()) return 0;
  for (std::uint16_t i = 0; i < n; ++i) {
    values[i] = static_cast<std::uint16_t>(get_u16(s.ResponseBlock + 2 * i) & kAdCodeMask);
  }
  return 1;
}

QUENDA_API std::uint32_t QUENDA_CALL Zor_SetPGA(std::uint32_t gain) {
  using namespace quenda;
  std::uint8_t* block = state().CommandBlock;
  block[0] = CMD_SET_PGA;
  block[1] = low_byte(gain);
  return exchange_result();
}

QUENDA_API std::uint32_t QUENDA_CALL Zor_SetChn(std::uint32_t channel) {
  using namespace quenda;
  std::uint8_t* block = state().CommandBlock;
  block[0] = CMD_SET_CHANNEL;
  block[1] = low_byte(channel);
  return exchange_result();
}

QUENDA_API std::uint32_t QUENDA_CALL Zor_StartAD(void) {
  using namespace quenda;
  state().CommandBlock[0] = CMD_START_AD;
  return exchange_result();
}

QUENDA_API std::uint32_t QUENDA_CALL Zor_ADR1(std::uint16_t* value) {
  using namespace quenda;
  LibraryState& s = state();
  s.CommandBlock[0] = CMD_READ_AD_ONE;
  if (!exchange_command_block()) return 0;
  *value = get_u16(s.ResponseBlock);  // all 16 bits, unmasked
  return 1;
}

QUENDA_API std::uint32_t QUENDA_CALL Zor_DI(std::uint32_t count, std::uint16_t* values) {
  using namespace quenda;
  const std::uint16_t n = low_word(count);
  if (refuse_count_above(n, kMaxDigitalInputs)) return 0;
  LibraryState& s = state();
  s.CommandBlock[0] = CMD_READ_DI;
  s.CommandBlock[1] = low_byte(count);
  if (!exchange_command_block()) return 0;
  for (std::uint16_t i = 0; i < n; ++i) values[i] = s.ResponseBlock[i];
  return 1;
}

QUENDA_API std::uint32_t QUENDA_CALL Zor_DO(std::uint32_t p1, std::uint32_t p2) {
  using namespace quenda;
  std::uint8_t* block = state().CommandBlock;
  block[0] = CMD_WRITE_DO;
  block[1] = low_byte(p1);
  block[2] = low_byte(p2);
  return exchange_result();
}

QUENDA_API std::uint32_t QUENDA_CALL Zor_DA(std::uint32_t value, std::uint32_t channel) {
  using namespace quenda;
  std::uint8_t* block = state().CommandBlock;
  block[0] = CMD_WRITE_DA;
  block[1] = low_byte(channel);
  block[2] = low_byte(value);
  block[3] = low_byte((value >> 8) & 0x0F);  // 12-bit value: bits 12-15 are not sent
  return exchange_result();
}

QUENDA_API std::uint32_t QUENDA_CALL Zor_CounterOut(std::uint32_t p1, std::uint32_t p2,
                                                    std::uint32_t p3, std::uint32_t p4) {
  using namespace quenda;
  std::uint8_t* block = state().CommandBlock;
  block[0] = CMD_COUNTER_OUT;
  block[1] = low_byte(p4);  // the last argument leads, the others follow in order
  block[2] = low_byte(p1);
  block[3] = low_byte(p2);
  block[4] = low_byte(p3);
  return exchange_result();
}

}  // extern "C"
