// SPDX-License-Identifier: MIT
// Per-channel sums of the codes read, from which quenda::channel_statistics gives the minimum,
// maximum, mean, AC RMS and peak-to-peak in the run's unit.
#ifndef QUENDA_TOOL_CHANNEL_STATISTICS_H
#define QUENDA_TOOL_CHANNEL_STATISTICS_H

#include <cstdint>
#include <vector>

#include "quenda/measurement.hpp"
#include "reading/interleaved_sums.h"

namespace quenda_tool {

class ChannelStatistics {
 public:
  explicit ChannelStatistics(unsigned channels) : channels_(channels), block_sums_(channels) {
    accumulators_.resize(channels);
  }

  // samples: scans x channels little-endian words, scan after scan.
  void add_block(const std::uint8_t* samples, unsigned scans);

  const quenda::CodeSums& sums(unsigned channel) const { return accumulators_.at(channel); }
  unsigned channels() const { return channels_; }

 private:
  unsigned channels_;
  std::vector<quenda::CodeSums> accumulators_;
  InterleavedSums block_sums_;
};

}  // namespace quenda_tool

#endif
