// SPDX-License-Identifier: MIT
#include "reading/channel_statistics.h"


namespace quenda_tool {

// One vectorised pass over the block (InterleavedSums), folded into the run's sums.
void ChannelStatistics::add_block(const std::uint8_t* samples, unsigned scans) {
  const std::vector<ChannelSums>& block = block_sums_.sum_block(samples, scans);
  for (unsigned c = 0; c < channels_; ++c) {
    const ChannelSums& b = block[c];
    quenda::CodeSums& a = accumulators_[c];
    if (b.min < a.min) a.min = static_cast<std::uint16_t>(b.min);
    if (b.max > a.max) a.max = static_cast<std::uint16_t>(b.max);
    a.sum += static_cast<double>(b.sum);
    a.sum_of_squares += static_cast<double>(b.squares);
    a.count += scans;
  }
}

}  // namespace quenda_tool
