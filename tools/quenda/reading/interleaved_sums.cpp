// SPDX-License-Identifier: MIT
#include "reading/interleaved_sums.h"

#include <algorithm>
#include <numeric>

#include "quenda_bytes.hpp"

namespace quenda_tool {
namespace {

// Beyond this many lanes (channel counts with few factors of two, past 64) the lanes'
// arrays cost more to clear and fold than the pass saves.
constexpr std::size_t kMostLanes = 1024;

// The pass itself; built for AVX2 as well where the loader picks a function's build by the
// processor (Linux on x86-64), which doubles its speed there. The pass measured on blocks of
// 8000 words: 1.2 ns a word channel by channel, 0.6 with SSE2 lanes, 0.25 with AVX2. Not in
// the thread sanitizer's build: the loader runs the choosing function before that
// sanitizer's run-time is set up, and the instrumented function crashes there.
#if defined(__linux__) && defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void sum_lanes(const std::uint8_t* samples, std::size_t words, std::size_t lanes,
               std::uint16_t* __restrict low, std::uint16_t* __restrict high,
               std::uint32_t* __restrict sum, std::uint64_t* __restrict squares) {
  // A lane takes at most one word in lanes / channels scans, so at most 65535 words of a
  // block: its sum fits 32 bits.
  for (std::size_t at = 0; at < words; at += lanes) {
    const std::size_t n = std::min(lanes, words - at);
    const std::uint8_t* row = samples + 2 * at;
    for (std::size_t l = 0; l < n; ++l) {
      const std::uint16_t v = quenda::le16(row + 2 * l);
      low[l] = std::min(low[l], v);
      high[l] = std::max(high[l], v);
      sum[l] += v;
      squares[l] += std::uint32_t{v} * v;
    }
  }
}

}  // namespace

InterleavedSums::InterleavedSums(unsigned channels)
    : channels_(channels), lanes_(0), result_(channels) {
  if (channels == 0) return;
  const std::size_t lanes = std::lcm(std::size_t{channels}, std::size_t{16});
  if (lanes > kMostLanes) return;
  lanes_ = lanes;
  low_.resize(lanes);
  high_.resize(lanes);
  sum_.resize(lanes);
  squares_.resize(lanes);
}

const std::vector<ChannelSums>& InterleavedSums::sum_block(const std::uint8_t* samples,
                                                           unsigned scans) {
  std::fill(result_.begin(), result_.end(), ChannelSums{});
  if (lanes_ == 0) {
    sum_channel_by_channel(samples, scans);
    return result_;
  }
  std::uint16_t* __restrict low = low_.data();
  std::uint16_t* __restrict high = high_.data();
  std::uint32_t* __restrict sum = sum_.data();
  std::uint64_t* __restrict squares = squares_.data();
  std::fill(low, low + lanes_, std::uint16_t{0xFFFF});
  std::fill(high, high + lanes_, std::uint16_t{0});
  std::fill(sum, sum + lanes_, 0u);
  std::fill(squares, squares + lanes_, std::uint64_t{0});
  const std::size_t words = std::size_t{scans} * channels_;
  sum_lanes(samples, words, lanes_, low, high, sum, squares);
  const std::size_t used = std::min(lanes_, words);
  for (std::size_t l = 0; l < used; ++l) {
    ChannelSums& c = result_[l % channels_];
    c.min = std::min<unsigned>(c.min, low[l]);
    c.max = std::max<unsigned>(c.max, high[l]);
    c.sum += sum[l];
    c.squares += squares[l];
  }
  return result_;
}

void InterleavedSums::sum_channel_by_channel(const std::uint8_t* samples, unsigned scans) {
  const std::size_t stride = 2 * std::size_t{channels_};
  for (unsigned c = 0; c < channels_; ++c) {
    const std::uint8_t* at = samples + 2 * std::size_t{c};
    ChannelSums sums;
    for (unsigned k = 0; k < scans; ++k, at += stride) {
      const unsigned v = quenda::le16(at);
      sums.min = std::min(sums.min, v);
      sums.max = std::max(sums.max, v);
      sums.sum += v;
      sums.squares += std::uint64_t{v} * v;
    }
    result_[c] = sums;
  }
}

}  // namespace quenda_tool
