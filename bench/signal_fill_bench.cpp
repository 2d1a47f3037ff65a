// SPDX-License-Identifier: MIT
// The simulated card's block fill: whole blocks of 1000 scans as the card fills them, and the
// codes of 1000 scans of one signal kind at a time, which a block's fill puts side by side.
// Nanoseconds per sample. The tables are held as a card holds them.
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
constexpr std::uint64_t kScanTicks = 1200;  // 10000 scans a second

void codes_of_kind(benchmark::State& state, Signal signal, unsigned gain) {
  quenda::sim::retain_signal_tables();
  {
    const SignalSource source(signal, 0, 1);
    std::vector<std::uint16_t> codes(kScans);
    const std::uint16_t da_levels[quenda::sim::kDaChannels] = {2048, 2048, 2048, 2048};
    std::uint64_t tick = 0;
    for (auto _ : state) {
      source.codes(codes.data(), tick, kScanTicks, kScans, gain, da_levels);
      benchmark::DoNotOptimize(codes.data());
      tick += kScans * kScanTicks;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kScans));
  }
  quenda::sim::release_signal_tables();
}

// A whole block as the card fills it: the default signals of channels 0..channels-1 (sine,
// square, triangle, noise, then D/A loopbacks and sines), every scan's channels side by side.
void fill_block(benchmark::State& state) {
  const auto channels = static_cast<std::uint32_t>(state.range(0));
  quenda::sim::retain_signal_tables();
  {
    std::vector<SignalSource> sources;
    for (std::uint32_t c = 0; c < channels; ++c) {
      sources.emplace_back(quenda::sim::default_signal(c), c, 1);
    }
    std::vector<std::uint8_t> block(2 * kScans * channels);
    const std::uint16_t da_levels[quenda::sim::kDaChannels] = {2048, 2048, 2048, 2048};
    std::uint64_t tick = 0;
    for (auto _ : state) {
      quenda::sim::fill_scans(sources.data(), channels, block.data(), tick, kScanTicks, kScans, 0,
                              da_levels);
      benchmark::DoNotOptimize(block.data());
      tick += kScans * kScanTicks;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kScans * channels));
  }
  quenda::sim::release_signal_tables();
}

BENCHMARK(fill_block)->Arg(1)->Arg(4)->Arg(6)->Arg(32);

BENCHMARK_CAPTURE(codes_of_kind, sine, Signal{SignalKind::kSine, 10.0, 1800, 2048, 0}, 0);
BENCHMARK_CAPTURE(codes_of_kind, square, Signal{SignalKind::kSquare, 5.0, 1000, 2048, 0}, 0);
BENCHMARK_CAPTURE(codes_of_kind, triangle, Signal{SignalKind::kTriangle, 2.0, 1500, 2048, 0}, 0);
BENCHMARK_CAPTURE(codes_of_kind, noise, Signal{SignalKind::kNoise, 0.0, 100, 2048, 0}, 0);
BENCHMARK_CAPTURE(codes_of_kind, sine_gain_x4, Signal{SignalKind::kSine, 10.0, 1800, 2048, 0}, 2);
BENCHMARK_CAPTURE(codes_of_kind, noise_gain_x4, Signal{SignalKind::kNoise, 0.0, 100, 2048, 0}, 2);

}  // namespace
