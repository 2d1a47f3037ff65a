// SPDX-License-Identifier: MIT
#include "reading/interleaved_sums.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#include "quenda_bytes.hpp"

#if defined(__linux__) && defined(__x86_64__) && defined(__GNUC__)
#if defined(__clang__)
// glibc's header is written for C (and GCC's C++, which takes _Bool); clang's C++ has bool.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif

namespace quenda_tool {
namespace {

// Beyond this many lanes (channel counts with few factors of two, past 64) the lanes'
// arrays cost more to clear and fold than the pass saves.
constexpr std::size_t kMostLanes = 1024;

// A word of the block: one 16-bit load where the host is little-endian (the vectoriser
// otherwise assembles every word from its two bytes).
[[gnu::always_inline]] inline std::uint16_t word_at(const std::uint8_t* at) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  } else {
    return quenda::le16(at);
  }
}

// One word into its lane's sums.
[[gnu::always_inline]] inline void add_word(std::uint16_t v, std::uint16_t& low,
                                            std::uint16_t& high, std::uint32_t& sum,
                                            std::uint64_t& squares) {
  low = std::min(low, v);
  high = std::max(high, v);
  sum += v;
  squares += std::uint32_t{v} * v;
}

// Rows of a lane count known when compiled (16 or 32: one to sixteen channels in powers of
// two, and 32): the lanes' sums stay in registers for the whole block instead of going
// through memory row after row.
template <std::size_t kLanes>
[[gnu::always_inline]] inline void sum_fixed_rows(const std::uint8_t* samples, std::size_t rows,
                                                  std::uint16_t* __restrict low,
                                                  std::uint16_t* __restrict high,
                                                  std::uint32_t* __restrict sum,
                                                  std::uint64_t* __restrict squares) {
  std::uint16_t lo[kLanes], hi[kLanes];
  std::uint32_t su[kLanes];
  std::uint64_t sq[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) {
    lo[l] = low[l];
    hi[l] = high[l];
    su[l] = sum[l];
    sq[l] = squares[l];
  }
  for (std::size_t r = 0; r < rows; ++r, samples += 2 * kLanes) {
    for (std::size_t l = 0; l < kLanes; ++l) {
      add_word(word_at(samples + 2 * l), lo[l], hi[l], su[l], sq[l]);
    }
  }
  for (std::size_t l = 0; l < kLanes; ++l) {
    low[l] = lo[l];
    high[l] = hi[l];
    sum[l] = su[l];
    squares[l] = sq[l];
  }
}

// The pass itself. Measured on blocks of 1000 scans x 4 channels (AVX2): 0.66 ns a word with
// the lanes in memory and each word put together from its bytes, 0.4 with whole-word loads,
// 0.12-0.17 with the lanes fixed as well.
[[gnu::always_inline]] inline void sum_lanes_with(const std::uint8_t* samples, std::size_t words,
                                                  std::size_t lanes, std::uint16_t* __restrict low,
                                                  std::uint16_t* __restrict high,
                                                  std::uint32_t* __restrict sum,
                                                  std::uint64_t* __restrict squares) {
  // A lane takes at most one word in lanes / channels scans, so at most 65535 words of a
  // block: its sum fits 32 bits.
  std::size_t at = 0;
  if (lanes == 16) {
    at = words / 16 * 16;
    sum_fixed_rows<16>(samples, words / 16, low, high, sum, squares);
  } else if (lanes == 32) {
    at = words / 32 * 32;
    sum_fixed_rows<32>(samples, words / 32, low, high, sum, squares);
  }
  for (; at < words; at += lanes) {
    const std::size_t n = std::min(lanes, words - at);
    const std::uint8_t* row = samples + 2 * at;
    for (std::size_t l = 0; l < n; ++l)
      add_word(word_at(row + 2 * l), low[l], high[l], sum[l], squares[l]);
  }
}

using SumLanes = void (*)(const std::uint8_t*, std::size_t, std::size_t, std::uint16_t*,
                          std::uint16_t*, std::uint32_t*, std::uint64_t*);

void sum_lanes_plain(const std::uint8_t* samples, std::size_t words, std::size_t lanes,
                     std::uint16_t* low, std::uint16_t* high, std::uint32_t* sum,
                     std::uint64_t* squares) {
  sum_lanes_with(samples, words, lanes, low, high, sum, squares);
}

// Built for AVX2 and AVX-512 as well on Linux on x86-64, the build chosen at the first block
// by the features the C library found at its start (no CPUID of the tool's own, which traps
// to the host on a virtual machine, and no choosing function for the loader to run at the
// start of every program).
#if defined(__linux__) && defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void sum_lanes_avx2(const std::uint8_t* samples, std::size_t words,
                                                    std::size_t lanes, std::uint16_t* low,
                                                    std::uint16_t* high, std::uint32_t* sum,
                                                    std::uint64_t* squares) {
  sum_lanes_with(samples, words, lanes, low, high, sum, squares);
}

__attribute__((target("arch=x86-64-v4"))) void sum_lanes_avx512(
    const std::uint8_t* samples, std::size_t words, std::size_t lanes, std::uint16_t* low,
    std::uint16_t* high, std::uint32_t* sum, std::uint64_t* squares) {
  sum_lanes_with(samples, words, lanes, low, high, sum, squares);
}

SumLanes chosen_sum_lanes() {
  if (CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512DQ) && CPU_FEATURE_ACTIVE(AVX512BW) &&
      CPU_FEATURE_ACTIVE(AVX512VL)) {
    return sum_lanes_avx512;
  }
  return CPU_FEATURE_ACTIVE(AVX2) ? sum_lanes_avx2 : sum_lanes_plain;
}
#else
SumLanes chosen_sum_lanes() {
  return sum_lanes_plain;
}
#endif

void sum_lanes(const std::uint8_t* samples, std::size_t words, std::size_t lanes,
               std::uint16_t* low, std::uint16_t* high, std::uint32_t* sum,
               std::uint64_t* squares) {
  static const SumLanes chosen = chosen_sum_lanes();
  chosen(samples, words, lanes, low, high, sum, squares);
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
