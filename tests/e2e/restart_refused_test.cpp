// SPDX-License-Identifier: MIT
// A restart that the simulated card refuses while an acquisition runs, through libquenda.so:
// the acquisition carries on, and a block read into the buffer that the accepted start's
// result sized stays inside that buffer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "e2e/quenda_so.h"

namespace quenda::e2e {
namespace {

constexpr std::uint8_t kUntouched = 0xEE;

TEST(RestartRefusedThroughTheLibrary, ReadAfterALargerRefusedRestartStaysInTheAcceptedBlock) {
  QuendaSo so("cal=2048:2048,pace=fast:10");
  ASSERT_TRUE(so.ok()) << so.error();
  ASSERT_EQ(so->Initial(0, 0, 0, 0), 1u);
  const std::uint32_t block_bytes = so->StartIntr(1, 40, 0, 10, 1000, 0, 1);
  ASSERT_EQ(block_bytes, 802u);
  // 129 x 65535 scans is a block of more than 16 MiB, which the card refuses.
  constexpr std::uint32_t kRefusedScans = 65535;
  constexpr std::uint32_t kRefusedChannels = 129;
  EXPECT_EQ(so->StartIntr(1, kRefusedScans, 0, kRefusedChannels, 1000, 0, 0), 0u);
  EXPECT_EQ(so->GetLastADError(), 4103);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (so->QueryBuf() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GT(so->QueryBuf(), 0u) << "the accepted acquisition goes on delivering blocks";
  // Far larger than the application's 802 bytes, so that a read past them shows as changed
  // bytes here rather than as a corrupted heap.
  std::vector<std::uint8_t> buffer(2 * kRefusedScans * kRefusedChannels + 2, kUntouched);
  ASSERT_EQ(so->ADResult(buffer.data()), 1u) << so->GetLastADError();
  EXPECT_EQ(buffer[0] | buffer[1] << 8, 0) << "the first block of the accepted start";
  for (std::size_t at = 2; at < block_bytes; at += 2) {
    // Calibrated with the accepted start's switch: codes of 12 bits.
    ASSERT_LE(buffer[at] | buffer[at + 1] << 8, 4095) << "sample at byte " << at;
  }
  for (std::size_t at = block_bytes; at < buffer.size(); ++at) {
    ASSERT_EQ(buffer[at], kUntouched) << "byte " << at << " lies past the accepted block";
  }
  EXPECT_EQ(so->StopIntr(), 1u);
  EXPECT_TRUE(so.unload()) << so.error();
}

}  // namespace
}  // namespace quenda::e2e
