// SPDX-License-Identifier: MIT
// One block's per-channel minimum, maximum, sum and sum of squares, in one pass over the
// interleaved scans that the compiler vectorises: the block is read as a flat run of words
// in rows of a lane count that is a multiple of both the channel count and 16, so that each
// lane always sees the same channel; the lanes are folded into their channels at the end.
#ifndef QUENDA_TOOL_INTERLEAVED_SUMS_H
#define QUENDA_TOOL_INTERLEAVED_SUMS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenda_tool {

struct ChannelSums {
  unsigned min = 0xFFFF;
  unsigned max = 0;
  std::uint64_t sum = 0;
  std::uint64_t squares = 0;  // fits: at most 65535 scans of 65535 squared
};

class InterleavedSums {
 public:
  explicit InterleavedSums(unsigned channels);

  // samples: scans x channels little-endian words, scan after scan (scans at most 65535).
  // Returns one entry per channel, valid until the next call.
  const std::vector<ChannelSums>& sum_block(const std::uint8_t* samples, unsigned scans);

 private:
  void sum_channel_by_channel(const std::uint8_t* samples, unsigned scans);

  unsigned channels_;
  std::size_t lanes_;  // 0: too many channels for lanes; channel by channel then
  std::vector<std::uint16_t> low_, high_;
  std::vector<std::uint32_t> sum_;
  std::vector<std::uint64_t> squares_;
  std::vector<ChannelSums> result_;
};

}  // namespace quenda_tool

#endif
