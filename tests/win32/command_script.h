// SPDX-License-Identifier: MIT
// The calls whose every request and answer the card's hosts must trace alike: the kernel
// driver and the card in process, 32-bit and 64-bit. Their answers do not depend on when they
// come.
#pragma once

#include <cstdint>
#include <string>

#include "harness.h"
#include "quenda_api.h"

// Channels 8 to 55 as steady levels: a block of conversions from channel 6 reads 50 of them.
inline std::string still_channels() {
  std::string text;
  for (int channel = 8; channel < 56; ++channel)
    text += "ch" + std::to_string(channel) + "=dc:0:0:" + std::to_string(100 + channel) + ",";
  return text;
}

// The settings both hosts run command_script with, up to the trace file's path.
inline std::string command_settings() {
  return "model=7,cal=2000:3000," + still_channels() + "trace=";
}

inline void command_script(QuendaApi& q) {
  EXPECT_INT(q.Initial(1, 2, 3, 4), 1);
  unsigned char command[100] = {0x80};
  unsigned char response[100] = {};
  EXPECT_INT(q.IOCtl(100, command, 100, response), 1);
  EXPECT_INT(q.Zor_DO(3, 1), 1);
  unsigned short inputs[9] = {};
  EXPECT_INT(q.Zor_DI(9, inputs), 1);
  EXPECT_INT(inputs[3], 1);
  EXPECT_INT(q.Zor_DA(3000, 0), 1);
  EXPECT_INT(q.Zor_SetPGA(1), 1);
  EXPECT_INT(q.Zor_SetChn(6), 1);
  q.outport(0x300, 0xBEEF);
  EXPECT_INT(q.inport(0x300), 0xBEEF);
  const uint16_t written[2] = {0x5A, 0xA5};
  uint16_t read[2] = {};
  EXPECT_INT(q.Zor_USB_Outportb(0x20, 2, written), 1);
  EXPECT_INT(q.Zor_USB_Inportb(0x20, 2, read), 1);
  EXPECT_INT(read[0], 0x5A);
  EXPECT_INT(read[1], 0xA5);
  EXPECT_INT(q.Zor_CounterOut(1, 2, 3, 4), 1);
  EXPECT_INT(q.Zor_Init(1, 2, 3), 1);
  // The conversions read from channel 6 on (D/A output 2's loop-back, then the steady levels
  // of still_channels()): their answers do not depend on when they come.
  EXPECT_INT(q.Zor_SetChn(6), 1);
  EXPECT_INT(q.Zor_StartAD(), 1);
  uint16_t conversion = 0xFFFF;
  EXPECT_INT(q.Zor_ADR1(&conversion), 1);
  uint16_t results[4] = {};
  EXPECT_INT(q.Zor_ADResult(4, results), 1);
  q.outportb(0x310, 0x1A5);  // the low byte only
  EXPECT_INT(q.inportb(0x310), 0xA5);
  q.outportdw(0x320, 0x12345678);
  EXPECT_INT(q.inportdw(0x320), 0x12345678);
}
