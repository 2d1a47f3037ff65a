// SPDX-License-Identifier: MIT
// The I/O port requests: a 64 KiB port space that remembers byte, word and double-word
// writes, little-endian; frequency; the error fetch; unknown codes and short buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/card/sim_errors.h"
#include "sim_card.h"

namespace quenda::sim::test {
namespace {

Bytes port_write(std::uint32_t port, std::uint32_t value) {
  return {static_cast<std::uint8_t>(port),
          static_cast<std::uint8_t>(port >> 8),
          0,
          0,
          static_cast<std::uint8_t>(value),
          static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 24)};
}

Bytes port_of(std::uint32_t port) {
  return {static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(port >> 8)};
}

TEST(Ports, WritesOfEveryWidthAreRememberedLittleEndian) {
  SimCard card;
  ASSERT_TRUE(card.request(IOCTL_PORT_OUT_DWORD, port_write(0x300, 0x44332211), 0).ok);
  ASSERT_TRUE(card.request(IOCTL_PORT_OUT_WORD, port_write(0x302, 0xBBAA), 0).ok);
  ASSERT_TRUE(card.request(IOCTL_PORT_OUT_BYTE, port_write(0x300, 0xFF), 0).ok);
  const struct {
    std::uint32_t code;
    std::uint32_t port;
    std::uint32_t out_size;
    Bytes got;
  } reads[] = {
      {IOCTL_PORT_IN_DWORD, 0x300, 4, {0xFF, 0x22, 0xAA, 0xBB}},
      {IOCTL_PORT_IN_WORD, 0x301, 2, {0x22, 0xAA}},
      {IOCTL_PORT_IN_BYTE, 0x303, 2, {0xBB, 0x00}},  // the rest of the output is zero
      {IOCTL_PORT_IN_BYTE, 0x304, 1, {0x00}},
      {IOCTL_PORT_IN_DWORD, 0x301, 6, {0x22, 0xAA, 0xBB, 0x00, 0x00, 0x00}},
  };
  for (const auto& r : reads) {
    Reply reply = card.request(r.code, port_of(r.port), r.out_size);
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.out, r.got) << std::hex << r.code << " " << r.port;
  }
}

TEST(Ports, AccessAtTheTopWrapsToPortZero) {
  SimCard card;
  ASSERT_TRUE(card.request(IOCTL_PORT_OUT_DWORD, port_write(0xFFFF, 0x04030201), 0).ok);
  EXPECT_EQ(card.request(IOCTL_PORT_IN_BYTE, port_of(0xFFFF), 2).out, (Bytes{1, 0}));
  EXPECT_EQ(card.request(IOCTL_PORT_IN_WORD, port_of(0), 2).out, (Bytes{2, 3}));
}

TEST(Ports, SpacesAreSeparateFromTheFirmwarePortsAndFromOtherSessions) {
  SimCard card;
  ASSERT_TRUE(card.request(IOCTL_PORT_OUT_BYTE, port_write(0x10, 0x5A), 0).ok);
  EXPECT_EQ(card.command({60, 1, 0x10, 0}).out[0], 0);
  SimCard second;
  EXPECT_EQ(second.request(IOCTL_PORT_IN_BYTE, port_of(0x10), 2).out, (Bytes{0, 0}));
}

TEST(Ports, OneBufferAsInputAndOutput) {
  SimCard card;
  card.request(IOCTL_PORT_OUT_WORD, port_write(0x1234, 0xBEEF), 0);
  std::uint8_t buffer[4] = {0x34, 0x12, 0x77, 0x77};
  ASSERT_TRUE(card.raw(IOCTL_PORT_IN_DWORD, buffer, 2, buffer, 4));
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0xEF, 0xBE, 0, 0}));
}

TEST(Ports, CardFrequencyIsTheTimerClock) {
  SimCard card;
  Reply r = card.request(IOCTL_CARD_FREQUENCY, {}, 4);
  ASSERT_TRUE(r.ok);
  float hz = 0;
  std::memcpy(&hz, r.out.data(), 4);
  EXPECT_EQ(hz, 12000000.0f);
}

TEST(Ports, ErrorFetchAnswersTheLastRefusalAndKeepsIt) {
  SimCard card;
  EXPECT_EQ(card.last_error(), 0u);  // nothing refused yet
  EXPECT_FALSE(card.request(0x222004, {}, 0).ok);
  EXPECT_EQ(card.last_error(), SIM_ERR_UNKNOWN_CONTROL_CODE);
  EXPECT_TRUE(card.request(IOCTL_STOP_ACQUISITION, {}, 0).ok);
  EXPECT_EQ(card.last_error(), SIM_ERR_UNKNOWN_CONTROL_CODE);
  EXPECT_FALSE(card.request(IOCTL_GET_LAST_ERROR, {}, 3).ok);
  EXPECT_EQ(card.last_error(), SIM_ERR_OUTPUT_TOO_SMALL);
}

TEST(Ports, RefusalsOfSizesAndCodes) {
  SimCard card;
  const struct {
    std::uint32_t code;
    Bytes in;
    std::uint32_t out_size;
    std::uint32_t error;
  } cases[] = {
      {0x222000, {}, 0, SIM_ERR_UNKNOWN_CONTROL_CODE},
      {0x22201C, {}, 10, SIM_ERR_UNKNOWN_CONTROL_CODE},
      {0xFFFFFFFF, {1, 2}, 2, SIM_ERR_UNKNOWN_CONTROL_CODE},
      {IOCTL_PORT_IN_BYTE, {1}, 2, SIM_ERR_INPUT_TOO_SHORT},
      {IOCTL_PORT_IN_BYTE, {1, 0}, 0, SIM_ERR_OUTPUT_TOO_SMALL},
      {IOCTL_PORT_IN_WORD, {1, 0}, 1, SIM_ERR_OUTPUT_TOO_SMALL},
      {IOCTL_PORT_IN_DWORD, {1, 0}, 3, SIM_ERR_OUTPUT_TOO_SMALL},
      {IOCTL_PORT_OUT_BYTE, {1, 0, 0, 0, 5, 0, 0}, 0, SIM_ERR_INPUT_TOO_SHORT},
      {IOCTL_PORT_OUT_DWORD, {}, 0, SIM_ERR_INPUT_TOO_SHORT},
      {IOCTL_CARD_INIT, Bytes(15, 0), 0, SIM_ERR_INPUT_TOO_SHORT},
      {IOCTL_START_ACQUISITION, Bytes(31, 0), 0, SIM_ERR_INPUT_TOO_SHORT},
      {IOCTL_QUERY_BUFFER, {}, 1, SIM_ERR_OUTPUT_TOO_SMALL},
      {IOCTL_CARD_FREQUENCY, {}, 3, SIM_ERR_OUTPUT_TOO_SMALL},
  };
  for (const auto& c : cases) {
    Reply r = card.request(c.code, c.in, c.out_size);
    EXPECT_FALSE(r.ok) << std::hex << c.code;
    EXPECT_EQ(r.out, Bytes(c.out_size, kUntouched)) << std::hex << c.code;
    EXPECT_EQ(card.last_error(), c.error) << std::hex << c.code;
  }
}

TEST(Ports, RefuseSettingCountsDownPerItemThenServes) {
  SimCard card("refuse=0x222030:77:2 refuse=0x222030:88:1 refuse=0x22204C:0x10");
  const std::uint32_t expected[] = {77, 77, 88};
  for (std::uint32_t error : expected) {
    EXPECT_FALSE(card.request(IOCTL_PORT_IN_BYTE, port_of(1), 2).ok);
    EXPECT_EQ(card.last_error(), error);
  }
  EXPECT_TRUE(card.request(IOCTL_PORT_IN_BYTE, port_of(1), 2).ok);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(card.request(IOCTL_CARD_FREQUENCY, {}, 4).ok);
    EXPECT_EQ(card.last_error(), 16u);
  }
}

// Error 0 is a driver error like any other: the request is still refused, writes nothing,
// and the fetch answers 0.
TEST(Ports, RefuseWithErrorZeroStillRefuses) {
  SimCard card("refuse=0x22202C:0:1 refuse=0x222030:0");
  EXPECT_EQ(card.request(IOCTL_PORT_IN_BYTE, port_of(1), 2).out, Bytes(2, kUntouched));
  EXPECT_FALSE(card.request(IOCTL_PORT_IN_BYTE, port_of(1), 2).ok);
  EXPECT_EQ(card.last_error(), 0u);
  Reply info = card.command({70, 64}, 64);
  EXPECT_FALSE(info.ok);
  EXPECT_EQ(info.out, Bytes(64, kUntouched));
  EXPECT_TRUE(card.command({70, 64}, 64).ok);
}

}  // namespace
}  // namespace quenda::sim::test
