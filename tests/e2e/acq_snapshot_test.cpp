// SPDX-License-Identifier: MIT
// Snapshot acquisition through libquenda.so and the simulated card: the block, its
// conversion and its tail, which tells the scan period that ChannelFrq predicts.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "e2e/quenda_so.h"

namespace quenda::e2e {
namespace {

bool wait_for_ready_block(const QuendaSo& so) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (so->QueryBuf() == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(AcquisitionSnapshot, DeliversTheBlockConvertedAndItsTail) {
  struct Case {
    const char* model;
    std::uint32_t scans, channels;
    std::int32_t rate;
  };
  const Case cases[] = {
      {"model=0", 50, 2, 10000}, {"model=2", 33, 3, 7000}, {"model=7", 20, 8, 44100},
      {"model=8", 40, 6, 1234},  {"model=5", 10, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.model << ", " << c.scans << " x " << c.channels << " at " << c.rate);
    QuendaSo so(std::string(c.model) +
                ",cal=2000:2100,ch0=dc:0:0:1000,ch1=dc:0:0:1000,ch2=dc:0:0:1000,"
                "ch3=dc:0:0:1000,ch4=dc:0:0:1000,ch5=dc:0:0:1000,ch6=dc:0:0:1000,"
                "ch7=dc:0:0:1000,pace=none");
    ASSERT_TRUE(so.ok()) << so.error();
    ASSERT_EQ(so->Initial(0, 0, 0, 0), 1u);
    const std::uint32_t bytes = so->StartSnapshot(5, c.scans, 0, c.channels, c.rate, 0, 1, 9);
    ASSERT_EQ(bytes, 2 * c.scans * c.channels + 2) << so->GetLastADError();
    ASSERT_TRUE(wait_for_ready_block(so));

    std::vector<std::uint8_t> buffer(bytes + 4 + 2, 0xEE);
    std::uint32_t tail = 0;
    ASSERT_EQ(so->GetSnapshot(buffer.data(), c.scans, &tail), 1u) << so->GetLastADError();
    EXPECT_EQ(buffer[0] | buffer[1] << 8, 0) << "the first block";
    const int first = std::string(c.model) == "model=7"   ? 7
                      : std::string(c.model) == "model=8" ? 5
                      : std::string(c.model) == "model=5" ? 1000
                                                          : 0;
    for (std::uint32_t k = 0; k < c.scans; ++k) {
      for (std::uint32_t p = 0; p < c.channels; ++p) {
        const std::size_t at = 2 + 2 * (k * c.channels + p);
        const int sample = buffer[at] | buffer[at + 1] << 8;
        ASSERT_EQ(sample, static_cast<int>(p) >= first ? 977 : 1000)
            << "scan " << k << " position " << p;
      }
    }
    EXPECT_EQ(buffer[bytes + 4], 0xEE) << "nothing beyond the snapshot read";
    // The tail is the tick count of the 12 MHz clock at the end of the block.
    const double ticks_per_scan =
        12000000.0 / so->ChannelFrq(static_cast<std::int32_t>(c.channels), c.rate);
    EXPECT_NEAR(tail, c.scans * ticks_per_scan, 1e-6 * tail);
    EXPECT_EQ(so->StopIntr(), 1u);
  }
}

TEST(AcquisitionSnapshot, RefusesAReadOfMoreThan65535Scans) {
  QuendaSo so("pace=none");
  ASSERT_TRUE(so.ok()) << so.error();
  ASSERT_EQ(so->Initial(0, 0, 0, 0), 1u);
  ASSERT_EQ(so->StartSnapshot(1, 70000, 0, 1, 1000, 0, 0, 0), 0u);
  EXPECT_EQ(so->GetLastADError(), ERR_BLOCK_TOO_LARGE);
  ASSERT_EQ(so->StartSnapshot(1, 100, 0, 1, 1000, 0, 0, 0), 202u);
  std::uint8_t buffer[16];
  std::uint32_t tail = 7;
  EXPECT_EQ(so->GetSnapshot(buffer, 65536, &tail), 0u);
  EXPECT_EQ(so->GetLastADError(), ERR_BLOCK_TOO_LARGE);
  EXPECT_EQ(tail, 7u);
}

}  // namespace
}  // namespace quenda::e2e
