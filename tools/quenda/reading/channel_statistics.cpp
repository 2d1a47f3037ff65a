#include "reading/channel_statistics.h"

#include <cmath>

#include "quenda_bytes.hpp"

namespace quenda_tool {

using quenda::le16;

// Channel by channel, in locals that the compiler keeps in registers (the accumulators in
// memory could alias the samples, which would force a store per sample), written back once
// per block. A block's sums fit 64 bits: at most 65535 scans of 65535 squared.
void ChannelStatistics::add_block(const std::uint8_t* samples, unsigned scans) {
  const std::size_t stride = 2 * std::size_t{channels_};
  for (unsigned c = 0; c < channels_; ++c) {
    const std::uint8_t* at = samples + 2 * std::size_t{c};
    unsigned low = 0xFFFF;
    unsigned high = 0;
    std::uint64_t sum = 0;
    std::uint64_t squares = 0;
    for (unsigned k = 0; k < scans; ++k, at += stride) {
      const unsigned v = le16(at);
      low = v < low ? v : low;
      high = v > high ? v : high;
      sum += v;
      squares += std::uint64_t{v} * v;
    }
    Accumulator& a = accumulators_[c];
    if (low < a.min) a.min = static_cast<std::uint16_t>(low);
    if (high > a.max) a.max = static_cast<std::uint16_t>(high);
    a.sum += sum;
    a.sum_of_squares += static_cast<double>(squares);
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
