// SPDX-License-Identifier: MIT
// The simulated card's block fill, one signal kind at a time: nanoseconds per sample of a
// block of 1000 scans x 4 channels (the channel's column, stride 8 bytes), as the card fills
// each block. The tables are held as a card holds them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sim/card/sim_signal.h"
#include "sim/card/sim_signal_table.h"

namespace {

using quenda::sim::Signal;
using quenda::sim::SignalKind;
using quenda::sim::SignalSource;

constexpr std::size_t kScans = 1000;
constexpr std::size_t kChannels = 4;
constexpr std::uint64_t kScanTicks = 1200;  // 10000 scans a second

void fill_kind(benchmark::State& state, Signal signal, unsigned gain) {
  quenda::sim::retain_signal_tables();
  {
    const SignalSource source(signal, 0, 1);
    std::vector<std::uint8_t> block(2 + 2 * kScans * kChannels);
    const std::uint16_t da_levels[quenda::sim::kDaChannels] = {2048, 2048, 2048, 2048};
    std::uint64_t tick = 0;
    for (auto _ : state) {
      source.fill(block.data() + 2, 2 * kChannels, tick, kScanTicks, kScans, gain, da_levels);
      benchmark::DoNotOptimize(block.data());
      tick += kScans * kScanTicks;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kScans));
  }
  quenda::sim::release_signal_tables();
}

BENCHMARK_CAPTURE(fill_kind, sine, Signal{SignalKind::kSine, 10.0, 1800, 2048, 0}, 0);
BENCHMARK_CAPTURE(fill_kind, square, Signal{SignalKind::kSquare, 5.0, 1000, 2048, 0}, 0);
BENCHMARK_CAPTURE(fill_kind, triangle, Signal{SignalKind::kTriangle, 2.0, 1500, 2048, 0}, 0);
BENCHMARK_CAPTURE(fill_kind, noise, Signal{SignalKind::kNoise, 0.0, 100, 2048, 0}, 0);
BENCHMARK_CAPTURE(fill_kind, sine_gain_x4, Signal{SignalKind::kSine, 10.0, 1800, 2048, 0}, 2);
BENCHMARK_CAPTURE(fill_kind, noise_gain_x4, Signal{SignalKind::kNoise, 0.0, 100, 2048, 0}, 2);

}  // namespace
