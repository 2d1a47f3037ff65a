// SPDX-License-Identifier: MIT
// The direct commands against the simulated card: digital outputs read back on the wired
// digital inputs, D/A outputs read back on the loop-back A/D channels 4-7, the gain, the
// firmware initialisation and the firmware's port space.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "e2e/quenda_so.h"
#include "e2e/trace_file.h"

namespace quenda::e2e {
namespace {

constexpr std::uint32_t kDaLoopbackChannel = 4;  // A/D channels 4-7 sample D/A outputs 0-3

class Commands : public ::testing::Test {
 protected:
  TraceFile trace;
  QuendaSo so{trace.setting()};

  void SetUp() override { ASSERT_TRUE(so.ok()) << so.error(); }

  // Eight line levels and the pattern byte, as the digital inputs read them.
  std::array<std::uint16_t, 9> digital_inputs() {
    std::array<std::uint16_t, 9> in;
    in.fill(0xEEEE);
    EXPECT_EQ(so->Zor_DI(9, in.data()), 1u);
    return in;
  }

  std::uint16_t single_conversion(std::uint32_t channel) {
    std::uint16_t value = 0xEEEE;
    EXPECT_EQ(so->Zor_SetChn(channel), 1u);
    EXPECT_EQ(so->Zor_StartAD(), 1u);
    EXPECT_EQ(so->Zor_ADR1(&value), 1u);
    return value;
  }
};

TEST_F(Commands, DigitalOutputsReadBackOnTheInputs) {
  ASSERT_EQ(so->Zor_DO(0xFF, 0xA5), 1u);  // all eight lines at once
  auto in = digital_inputs();
  for (int line = 0; line < 8; ++line) EXPECT_EQ(in[line], (0xA5 >> line) & 1) << line;
  EXPECT_EQ(in[8], 0xA5);

  ASSERT_EQ(so->Zor_DO(1, 1), 1u);  // one line
  ASSERT_EQ(so->Zor_DO(7, 0), 1u);
  EXPECT_EQ(digital_inputs()[8], 0x27);
  EXPECT_EQ(so->GetLastADError(), ERR_NONE);
}

TEST_F(Commands, AnalogOutputsReadBackOnTheLoopbackChannels) {
  const std::uint16_t levels[] = {100, 1000, 3000, 4095};
  for (std::uint32_t channel = 0; channel < 4; ++channel) {
    ASSERT_EQ(so->Zor_DA(levels[channel] | 0xF000, channel), 1u);  // bits 12-15 are dropped
  }
  for (std::uint32_t channel = 0; channel < 4; ++channel) {
    EXPECT_EQ(single_conversion(kDaLoopbackChannel + channel), levels[channel]) << channel;
  }
  // A block of conversions from the selected channel on, 12 bits each.
  ASSERT_EQ(so->Zor_SetChn(kDaLoopbackChannel), 1u);
  std::array<std::uint16_t, 5> block;
  block.fill(0xEEEE);
  ASSERT_EQ(so->Zor_ADResult(4, block.data()), 1u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(block[i], levels[i]) << i;
  EXPECT_EQ(block[4], 0xEEEE);
}

TEST_F(Commands, GainScalesConversionsAboutMidScale) {
  ASSERT_EQ(so->Zor_DA(2548, 0), 1u);
  ASSERT_EQ(so->Zor_SetPGA(1), 1u);  // x2
  EXPECT_EQ(single_conversion(kDaLoopbackChannel), 3048);
  EXPECT_EQ(so->Zor_SetPGA(4), 0u);  // the card knows gains 0-3 only
  EXPECT_EQ(so->GetLastADError(), 4101);
}

TEST_F(Commands, InitialisationResetsOutputs) {
  ASSERT_EQ(so->Zor_DO(0xFF, 0xFF), 1u);
  ASSERT_EQ(so->Zor_DA(10, 0), 1u);
  ASSERT_EQ(so->Zor_Init(0x11, 0x22, 0x33), 1u);
  EXPECT_EQ(digital_inputs()[8], 0);
  EXPECT_EQ(single_conversion(kDaLoopbackChannel), 2048);
  auto lines = trace.lines_starting("0x22202C ok in=02331122");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" got=02331122"), std::string::npos) << lines[0];
}

TEST_F(Commands, CounterOutputSendsItsBytes) {
  ASSERT_EQ(so->Zor_CounterOut(0x11, 0x22, 0x33, 0x44), 1u);
  auto lines = trace.lines_starting("0x22202C ok in=0c44112233");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" got=0c44112233"), std::string::npos) << lines[0];
}

TEST_F(Commands, FirmwarePortRunsWriteAndReadBack) {
  const std::uint16_t data[] = {0x111, 0x22, 0x3FF};
  ASSERT_EQ(so->Zor_USB_Outportb(0x1234, 3, data), 1u);
  std::array<std::uint16_t, 4> back;
  back.fill(0xEEEE);
  ASSERT_EQ(so->Zor_USB_Inportb(0x51234, 3, back.data()), 1u);
  EXPECT_EQ(back[0], 0x11);
  EXPECT_EQ(back[1], 0x22);
  EXPECT_EQ(back[2], 0xFF);
  EXPECT_EQ(back[3], 0xEEEE);

  // A count above 64 moves 64 bytes.
  std::array<std::uint16_t, 80> run;
  for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<std::uint16_t>(i + 1);
  ASSERT_EQ(so->Zor_USB_Outportb(0x2000, 200, run.data()), 1u);
  run.fill(0xEEEE);
  ASSERT_EQ(so->Zor_USB_Inportb(0x2000, 200, run.data()), 1u);
  EXPECT_EQ(run[63], 64);
  EXPECT_EQ(run[64], 0xEEEE);
  ASSERT_EQ(so->Zor_USB_Inportb(0x2000 + 64, 1, run.data()), 1u);
  EXPECT_EQ(run[0], 0);  // the 65th byte was never written
}

TEST_F(Commands, OversizedCountsAreRefusedWithoutARequest) {
  const std::size_t before = trace.lines().size();
  std::array<std::uint16_t, 128> values;
  EXPECT_EQ(so->Zor_DI(101, values.data()), 0u);
  EXPECT_EQ(so->GetLastADError(), ERR_COUNT_TOO_LARGE);
  EXPECT_EQ(so->Zor_ADResult(51, values.data()), 0u);
  EXPECT_EQ(so->GetLastADError(), ERR_COUNT_TOO_LARGE);
  EXPECT_EQ(trace.lines().size(), before);
}

}  // namespace
}  // namespace quenda::e2e
