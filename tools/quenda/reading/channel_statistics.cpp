#include "reading/channel_statistics.h"

#include <cmath>

namespace quenda_tool {

// One vectorised pass over the block (InterleavedSums), folded into the run's sums.
void ChannelStatistics::add_block(const std::uint8_t* samples, unsigned scans) {
  const std::vector<ChannelSums>& block = block_sums_.sum_block(samples, scans);
  for (unsigned c = 0; c < channels_; ++c) {
    const ChannelSums& b = block[c];
    Accumulator& a = accumulators_[c];
    if (b.min < a.min) a.min = static_cast<std::uint16_t>(b.min);
    if (b.max > a.max) a.max = static_cast<std::uint16_t>(b.max);
    a.sum += b.sum;
    a.sum_of_squares += static_cast<double>(b.squares);
    a.count += scans;
  }
}

ChannelSummary ChannelStatistics::summary(unsigned channel) const {
  const Accumulator& a = accumulators_.at(channel);
  ChannelSummary s;
  s.count = a.count;
  if (a.count == 0) return s;
  s.min = a.min;
  s.max = a.max;
  s.mean = static_cast<double>(a.sum) / static_cast<double>(a.count);
  s.rms = std::sqrt(a.sum_of_squares / static_cast<double>(a.count));
  return s;
}

}  // namespace quenda_tool
