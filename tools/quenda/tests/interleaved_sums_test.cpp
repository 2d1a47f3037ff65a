// SPDX-License-Identifier: MIT
// The statistics' one pass over interleaved scans against the plain channel-by-channel sums:
// channel counts whose lanes divide evenly or not (and those past the lanes' limit), blocks
// shorter than one row of lanes, with a partial last row, and the largest sums a block holds.
#include "reading/interleaved_sums.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace quenda_tool {
namespace {

std::vector<std::uint8_t> little_endian(const std::vector<std::uint16_t>& words) {
  std::vector<std::uint8_t> bytes;
  for (std::uint16_t w : words) {
    bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  return bytes;
}

void expect_plain_sums(const std::vector<std::uint16_t>& words, unsigned channels,
                       const std::vector<ChannelSums>& got) {
  ASSERT_EQ(got.size(), channels);
  for (unsigned c = 0; c < channels; ++c) {
    ChannelSums plain;
    for (std::size_t i = c; i < words.size(); i += channels) {
      plain.min = std::min<unsigned>(plain.min, words[i]);
      plain.max = std::max<unsigned>(plain.max, words[i]);
      plain.sum += words[i];
      plain.squares += std::uint64_t{words[i]} * words[i];
    }
    EXPECT_EQ(got[c].min, plain.min) << "channel " << c;
    EXPECT_EQ(got[c].max, plain.max) << "channel " << c;
    EXPECT_EQ(got[c].sum, plain.sum) << "channel " << c;
    EXPECT_EQ(got[c].squares, plain.squares) << "channel " << c;
  }
}

TEST(InterleavedSums, AgreeWithChannelByChannelSums) {
  std::mt19937 random(20241225);
  for (unsigned channels : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 13u, 16u, 17u, 32u, 63u, 64u, 65u, 100u}) {
    InterleavedSums sums(channels);
    for (unsigned scans : {1u, 2u, 15u, 16u, 17u, 333u}) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << scans << " scans");
      std::vector<std::uint16_t> words(std::size_t{scans} * channels);
      for (std::uint16_t& w : words) w = static_cast<std::uint16_t>(random());
      // The same object twice: nothing of the first block stays in the second's sums.
      sums.sum_block(little_endian(std::vector<std::uint16_t>(words.size(), 7)).data(), scans);
      expect_plain_sums(words, channels, sums.sum_block(little_endian(words).data(), scans));
    }
  }
}

// 16 and 32 channels: one lane per channel, which takes every one of the block's 65535 words
// of 65535, the most that its 32-bit sum must hold.
TEST(InterleavedSums, TheLargestBlockSumsFit) {
  for (const unsigned channels : {16u, 32u}) {
    const unsigned scans = 65535;
    const std::vector<std::uint16_t> words(std::size_t{scans} * channels, 65535);
    InterleavedSums sums(channels);
    const auto& got = sums.sum_block(little_endian(words).data(), scans);
    for (unsigned c = 0; c < channels; ++c) {
      EXPECT_EQ(got[c].sum, std::uint64_t{65535} * 65535) << channels << " channels";
      EXPECT_EQ(got[c].squares, std::uint64_t{65535} * 65535 * 65535) << channels << " channels";
      EXPECT_EQ(got[c].min, 65535u) << channels << " channels";
    }
  }
}

}  // namespace
}  // namespace quenda_tool
