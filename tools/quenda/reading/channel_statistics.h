// Per-channel minimum, maximum, mean and root-mean-square of the codes read.
#ifndef QUENDA_TOOL_CHANNEL_STATISTICS_H
#define QUENDA_TOOL_CHANNEL_STATISTICS_H

#include <cstdint>
#include <vector>

#include "reading/interleaved_sums.h"

namespace quenda_tool {

struct ChannelSummary {
  std::uint64_t count = 0;
  std::uint16_t min = 0;
  std::uint16_t max = 0;
  double mean = 0;
  double rms = 0;  // root of the mean square of the codes (not of their deviation)
};

class ChannelStatistics {
 public:
  explicit ChannelStatistics(unsigned channels) : channels_(channels), block_sums_(channels) {
    accumulators_.resize(channels);
  }

  // samples: scans x channels little-endian words, scan after scan.
  void add_block(const std::uint8_t* samples, unsigned scans);

  ChannelSummary summary(unsigned channel) const;
  unsigned channels() const { return channels_; }

 private:
  struct Accumulator {
    std::uint64_t count = 0;
    std::uint16_t min = 0xFFFF;
    std::uint16_t max = 0;
    std::uint64_t sum = 0;
    double sum_of_squares = 0;
  };
  unsigned channels_;
  std::vector<Accumulator> accumulators_;
  InterleavedSums block_sums_;
};

}  // namespace quenda_tool

#endif
