// SPDX-License-Identifier: MIT
// Loading the shipped library: every load runs the load steps anew, and an unreachable card
// gives the same profile and error codes on every load.
#include <gtest/gtest.h>

#include <cstring>

#include "e2e/quenda_so.h"

namespace quenda::e2e {
namespace {

struct Profile {
  char name[8];
  std::int32_t scan_channels = -1;
  std::int32_t model_value = -1;
  std::uint32_t max_sample_rate = 1;
  std::int32_t profile_ten = -1;
  float zero_code = -1;
  float full_scale_code = -1;
  std::int32_t reserved = -1;
};

Profile config_info(const QuendaSo& so) {
  Profile p;
  so->ConfigInfo(p.name, &p.scan_channels, &p.model_value, &p.max_sample_rate, &p.profile_ten,
                 &p.zero_code, &p.full_scale_code, &p.reserved);
  return p;
}

TEST(LoadCycle, AbsentCardFailsEveryDriverRequestWithNotOpen) {
  QuendaSo so("absent=1");
  ASSERT_TRUE(so.ok()) << so.error();
  EXPECT_EQ(so->GetLastADError(), ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(so->GetLastADError(), ERR_DEVICE_NOT_OPEN);

  Profile p = config_info(so);
  EXPECT_STREQ(p.name, "ZOR3816");
  EXPECT_EQ(p.scan_channels, 32);
  EXPECT_EQ(p.model_value, 10000);
  EXPECT_EQ(p.max_sample_rate, 0u);
  EXPECT_EQ(p.profile_ten, 10);
  EXPECT_EQ(p.zero_code, 2048.0f);
  EXPECT_EQ(p.full_scale_code, 4095.0f);
  EXPECT_EQ(p.reserved, 0);

  // The record needs no device and leaves ERR_NONE, so each call below must set 2 itself.
  std::uint8_t record[100] = {CMD_CONFIG_RECORD};
  std::uint8_t out[100];
  ASSERT_EQ(so->IOCtl(100, record, 100, out), 1u);
  EXPECT_EQ(so->Initial(1, 2, 3, 4), 0u);
  EXPECT_EQ(so->GetLastADError(), ERR_DEVICE_NOT_OPEN);
  ASSERT_EQ(so->IOCtl(100, record, 100, out), 1u);
  float frequency = 7.0f;
  EXPECT_EQ(so->CardFrequency(&frequency), 0u);
  EXPECT_EQ(so->GetLastADError(), ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(frequency, 7.0f);
  ASSERT_EQ(so->IOCtl(100, record, 100, out), 1u);
  std::uint8_t block[100] = {5, 1, 2, 3};
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(so->IOCtl(100, block, 100, out), 0u);
  EXPECT_EQ(so->GetLastADError(), ERR_DEVICE_NOT_OPEN);
  for (std::uint8_t b : out) ASSERT_EQ(b, 0);
  // Every direct command and port function fails the same way and writes no output.
  std::uint16_t values[4] = {9, 9, 9, 9};
  using Call = std::uint32_t (*)(const QuendaApi&, std::uint16_t*);
  const Call calls[] = {
      [](const QuendaApi& q, std::uint16_t*) { return q.Zor_Init(1, 2, 3); },
      [](const QuendaApi& q, std::uint16_t* v) { return q.Zor_DI(4, v); },
      [](const QuendaApi& q, std::uint16_t*) { return q.Zor_DO(1, 1); },
      [](const QuendaApi& q, std::uint16_t*) { return q.Zor_SetPGA(1); },
      [](const QuendaApi& q, std::uint16_t*) { return q.Zor_SetChn(1); },
      [](const QuendaApi& q, std::uint16_t*) { return q.Zor_StartAD(); },
      [](const QuendaApi& q, std::uint16_t* v) { return q.Zor_ADR1(v); },
      [](const QuendaApi& q, std::uint16_t* v) { return q.Zor_ADResult(4, v); },
      [](const QuendaApi& q, std::uint16_t*) { return q.Zor_DA(1, 1); },
      [](const QuendaApi& q, std::uint16_t*) { return q.Zor_CounterOut(1, 2, 3, 4); },
      [](const QuendaApi& q, std::uint16_t* v) { return q.Zor_USB_Inportb(0x300, 4, v); },
      [](const QuendaApi& q, std::uint16_t* v) { return q.Zor_USB_Outportb(0x300, 4, v); },
      [](const QuendaApi& q, std::uint16_t*) { return std::uint32_t{q.inportb(0x300)}; },
      [](const QuendaApi& q, std::uint16_t*) { return std::uint32_t{q.inport(0x300)}; },
      [](const QuendaApi& q, std::uint16_t*) { return q.inportdw(0x300); },
      [](const QuendaApi& q, std::uint16_t*) { return q.outportb(0x300, 1), 0u; },
      [](const QuendaApi& q, std::uint16_t*) { return q.outport(0x300, 1), 0u; },
      [](const QuendaApi& q, std::uint16_t*) { return q.outportdw(0x300, 1), 0u; },
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(so->IOCtl(100, record, 100, out), 1u);
    EXPECT_EQ(calls[i](so.api(), values), 0u);
    EXPECT_EQ(so->GetLastADError(), ERR_DEVICE_NOT_OPEN);
    for (std::uint16_t v : values) EXPECT_EQ(v, 9);
  }

  // The record needs no device.
  block[0] = CMD_CONFIG_RECORD;
  EXPECT_EQ(so->IOCtl(100, block, 100, out), 1u);
  EXPECT_EQ(so->GetLastADError(), ERR_NONE);
  EXPECT_EQ(out[CONFIG_MODEL_VALUE], 0x10);
  EXPECT_EQ(out[CONFIG_MODEL_VALUE + 1], 0x27);
  EXPECT_TRUE(so.unload()) << so.error();
}

TEST(LoadCycle, EveryLoadStartsFromScratch) {
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    QuendaSo so("absent=1");
    ASSERT_TRUE(so.ok()) << so.error();
    // The load's own outcome, not what the previous load's last call left.
    EXPECT_EQ(so->GetLastADError(), ERR_DEVICE_NOT_OPEN);
    std::uint8_t block[100] = {CMD_CONFIG_RECORD};
    std::uint8_t out[100];
    ASSERT_EQ(so->IOCtl(100, block, 100, out), 1u);
    EXPECT_EQ(so->GetLastADError(), ERR_NONE);
    ASSERT_TRUE(so.unload()) << so.error();
    EXPECT_FALSE(quenda_so_is_loaded());
  }
}

TEST(LoadCycle, LoaderRefusesASecondLiveLoad) {
  QuendaSo first("absent=1");
  ASSERT_TRUE(first.ok()) << first.error();
  QuendaSo second("absent=1");
  EXPECT_FALSE(second.ok());
  EXPECT_FALSE(second.error().empty());
  EXPECT_TRUE(first.unload()) << first.error();
}

}  // namespace
}  // namespace quenda::e2e
