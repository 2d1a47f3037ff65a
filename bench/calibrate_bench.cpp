// SPDX-License-Identifier: MIT
// CalibrateBlock against the plain channel-by-channel loop and against a copy of the same
// block, in nanoseconds per sample of the block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "acquisition/calibrate_block.h"
#include "core/library_state.h"
#include "protocol/bytes.h"

namespace {

using quenda::state;

// The rule written out directly: channel by channel, the flag before each, one sample at a
// time with its index computed and the two comparisons as branches; the words are read once.
void plain_calibrate_block(std::uint8_t* block, std::uint16_t scans, std::uint16_t channels) {
  const int first = quenda::first_calibrated_channel(state().Profile.ModelCode);
  if (first < 0 || state().CalibrateEnabled.load() == 0) return;
  const std::uint32_t gain = state().CalGain;
  const std::uint32_t offset = state().CalOffset;
  for (std::uint16_t i = static_cast<std::uint16_t>(first); i < channels; ++i) {
    if (state().CalibrateEnabled.load() == 0) return;
    for (std::uint16_t k = 0; k < scans; ++k) {
      std::uint8_t* at = block + 2 + 2 * (std::uint32_t{k} * channels + i);
      const std::uint32_t t = ((std::uint32_t{quenda::get_u16(at)} * gain) >> 11) + offset;
      std::uint32_t result = 0;
      if (t > 2048) {
        result = t - 2048;
        if (result > 4095) result = 4095;
      }
      quenda::put_u16(at, result);
    }
  }
}

// A block of random 12-bit samples. With the nominal words (gain and offset 2048) the
// conversion gives every such sample back, so repeated runs see the same data.
std::vector<std::uint8_t> random_block(int scans, int channels) {
  std::vector<std::uint8_t> block(2 + 2 * std::size_t(scans) * channels);
  std::mt19937 random(7);
  for (std::size_t i = 2; i < block.size(); i += 2) quenda::put_u16(&block[i], random() % 4096);
  return block;
}

void prepare(std::int16_t model) {
  state().Profile.ModelCode = model;
  state().CalGain = 2048;
  state().CalOffset = 2048;
  state().CalibrateEnabled.store(1);
}

void report(benchmark::State& s, int scans, int channels) {
  s.counters["ns_per_sample"] =
      benchmark::Counter(double(scans) * channels, benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  s.SetBytesProcessed(std::int64_t(s.iterations()) * 2 * scans * channels);
}

// Arguments: scans, channels, model.
void BM_CalibrateBlock(benchmark::State& s) {
  const int scans = int(s.range(0)), channels = int(s.range(1));
  prepare(static_cast<std::int16_t>(s.range(2)));
  auto block = random_block(scans, channels);
  for (auto _ : s) {
    quenda::CalibrateBlock(block.data(), std::uint16_t(scans), std::uint16_t(channels));
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  report(s, scans, channels);
}

void BM_PlainLoop(benchmark::State& s) {
  const int scans = int(s.range(0)), channels = int(s.range(1));
  prepare(static_cast<std::int16_t>(s.range(2)));
  auto block = random_block(scans, channels);
  for (auto _ : s) {
    plain_calibrate_block(block.data(), std::uint16_t(scans), std::uint16_t(channels));
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  report(s, scans, channels);
}

void BM_Memcpy(benchmark::State& s) {
  const int scans = int(s.range(0)), channels = int(s.range(1));
  auto block = random_block(scans, channels);
  // The copy lands half a page away from the source modulo 4096, so that loads and stores
  // do not alias in the store buffer's 4 KiB address check.
  std::vector<std::uint8_t> space(block.size() + 8192);
  const auto distance = reinterpret_cast<std::uintptr_t>(space.data()) -
                        reinterpret_cast<std::uintptr_t>(block.data());
  std::uint8_t* copy = space.data() + ((2048 - distance % 4096) + 4096) % 4096;
  for (auto _ : s) {
    std::memcpy(copy, block.data(), block.size());
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
  }
  report(s, scans, channels);
}

// Five repetitions each, reported as mean, median and spread: the machine may be shared.
#define QUENDA_BLOCK_SHAPES \
  ->Args({1000, 16, 0})     \
      ->Args({1000, 39, 7}) \
      ->Args({65535, 4, 0}) \
      ->Args({4096, 1, 0})  \
      ->Repetitions(5)      \
      ->ReportAggregatesOnly(true)
BENCHMARK(BM_CalibrateBlock) QUENDA_BLOCK_SHAPES;
BENCHMARK(BM_PlainLoop) QUENDA_BLOCK_SHAPES;
BENCHMARK(BM_Memcpy) QUENDA_BLOCK_SHAPES;

}  // namespace
