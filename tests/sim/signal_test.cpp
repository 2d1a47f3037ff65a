// SPDX-License-Identifier: MIT
// The signal sources at chosen ticks of the 12 MHz clock, and the gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/card/sim_signal.h"
#include "sim/card/sim_signal_table.h"

namespace quenda::sim::test {
namespace {

constexpr std::uint16_t kDa[kDaChannels] = {100, 200, 300, 4000};
constexpr std::uint64_t kMs = 12000;  // ticks per millisecond

TEST(Signals, WaveformsAtKnownPhases) {
  const Signal sine{SignalKind::kSine, 10, 1800, 2048, 0};         // 100 ms period
  const Signal square{SignalKind::kSquare, 5, 1000, 2048, 0};      // 200 ms
  const Signal triangle{SignalKind::kTriangle, 2, 1500, 2048, 0};  // 500 ms
  const Signal clipped{SignalKind::kSine, 10, 4000, 2048, 0};
  const struct {
    const Signal& signal;
    std::uint64_t ms;
    int code;
  } cases[] = {
      {sine, 0, 2048},     {sine, 25, 3848},      {sine, 50, 2048},      {sine, 75, 248},
      {square, 0, 3048},   {square, 99, 3048},    {square, 100, 1048},   {square, 200, 3048},
      {triangle, 0, 548},  {triangle, 125, 2048}, {triangle, 250, 3548}, {triangle, 375, 2048},
      {clipped, 25, 4095}, {clipped, 75, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signal_code(c.signal, 0, c.ms * kMs, 1, kDa), c.code)
        << static_cast<int>(c.signal.kind) << " at " << c.ms << " ms";
  }
}

TEST(Signals, DcAndLoopBack) {
  EXPECT_EQ(signal_code({SignalKind::kDc, 0, 0, 1234, 0}, 9, 5, 1, kDa), 1234);
  for (int da = 0; da < kDaChannels; ++da) {
    EXPECT_EQ(signal_code(default_signal(kDaLoopbackFirst + da), 0, 77, 1, kDa), kDa[da]);
  }
}

TEST(Signals, NoiseIsBoundedDeterministicAndSeeded) {
  const Signal noise{SignalKind::kNoise, 0, 100, 2048, 0};
  int differs_by_seed = 0;
  int differs_by_tick = 0;
  for (std::uint64_t tick = 0; tick < 1000; ++tick) {
    const int code = signal_code(noise, 3, tick, 1, kDa);
    EXPECT_GE(code, 1948);
    EXPECT_LE(code, 2148);
    EXPECT_EQ(code, signal_code(noise, 3, tick, 1, kDa));
    differs_by_seed += code != signal_code(noise, 3, tick, 2, kDa);
    differs_by_tick += code != signal_code(noise, 3, tick + 1, 1, kDa);
  }
  EXPECT_GT(differs_by_seed, 900);
  EXPECT_GT(differs_by_tick, 900);
}

// The noise rule written out: splitmix64 of the channel's key (from the seed and the channel)
// and the tick, its top 32 bits scaled to the 2 x amplitude + 1 codes about the offset, limited.
// A block's fill, which computes many scans at once, against it for amplitudes from none to
// past the code range, at scans on both sides of its chunks and far into a run.
std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

int noise_by_the_rule(const Signal& noise, std::uint32_t channel, std::uint64_t seed,
                      std::uint64_t tick) {
  const std::uint64_t key = splitmix64(seed ^ splitmix64(channel));
  const std::uint64_t top = splitmix64(key ^ tick) >> 32;
  const std::uint64_t span = 2 * static_cast<std::uint64_t>(noise.amplitude) + 1;
  const std::int64_t code =
      noise.offset + static_cast<std::int64_t>((top * span) >> 32) - noise.amplitude;
  return static_cast<int>(std::clamp<std::int64_t>(code, 0, kMaxCode));
}

TEST(Signals, NoiseFillFollowsTheRule) {
  const Signal cases[] = {
      {SignalKind::kNoise, 0, 0, 2048, 0},   {SignalKind::kNoise, 0, 1, 2048, 0},
      {SignalKind::kNoise, 0, 100, 2048, 0}, {SignalKind::kNoise, 0, 2047, 2048, 0},
      {SignalKind::kNoise, 0, 3000, 100, 0}, {SignalKind::kNoise, 0, 1 << 30, 2048, 0}};
  constexpr std::uint64_t kScanTicks = 1200;
  constexpr std::size_t kScans = 1000;
  constexpr std::size_t kStride = 8;
  for (const Signal& noise : cases) {
    const SignalSource source(noise, 3, 7);
    for (const std::uint64_t first : {0ull, 255ull * kScanTicks, (1ull << 40) * kScanTicks}) {
      std::vector<std::uint8_t> block(kScans * kStride);
      source.fill(block.data(), kStride, first, kScanTicks, kScans, 0, kDa);
      for (std::size_t k = 0; k < kScans; ++k) {
        const int got = block[k * kStride] | block[k * kStride + 1] << 8;
        ASSERT_EQ(got, noise_by_the_rule(noise, 3, 7, first + k * kScanTicks))
            << "amplitude " << noise.amplitude << " scan " << k;
      }
    }
  }
}

TEST(Signals, DefaultsDifferFromChannelToChannel) {
  const Signal first = default_signal(0);
  EXPECT_EQ(first.kind, SignalKind::kSine);
  EXPECT_EQ(default_signal(1).kind, SignalKind::kSquare);
  EXPECT_EQ(default_signal(2).kind, SignalKind::kTriangle);
  EXPECT_EQ(default_signal(3).kind, SignalKind::kNoise);
  EXPECT_DOUBLE_EQ(default_signal(8).frequency_hz, 8);
  EXPECT_DOUBLE_EQ(default_signal(31).frequency_hz, 31);
}

// The tabulated sine against the formula it stands for: within one code at any tick, back at
// mid-scale after every whole period (the phase step does not drift), and peaks where the
// exact phase has them, also far into a run.
TEST(Signals, TabulatedSineFollowsTheExactWaveform) {
  for (const double hz : {10.0, 2.5, 1234.5}) {
    const Signal sine{SignalKind::kSine, hz, 1800, 2048, 0};
    int worst = 0;
    for (std::uint64_t tick = 0; tick < 40000000; tick += 9973) {
      const double t = static_cast<double>(tick) / kTimerClockHz;
      const int exact =
          static_cast<int>(std::floor(2048 + 1800 * std::sin(6.283185307179586 * hz * t) + 0.5));
      worst = std::max(worst, std::abs(signal_code(sine, 0, tick, 1, kDa) - exact));
    }
    EXPECT_LE(worst, 1) << hz << " Hz";
  }
  const Signal sine{SignalKind::kSine, 10, 1800, 2048, 0};
  for (std::uint64_t period : {1ull, 1000ull, 1000000ull, 100000000ull}) {
    const std::uint64_t start = period * 1200000;  // 100 ms per period
    EXPECT_EQ(signal_code(sine, 0, start, 1, kDa), 2048) << period;
    EXPECT_EQ(signal_code(sine, 0, start + 300000, 1, kDa), 3848) << period;
    EXPECT_EQ(signal_code(sine, 0, start + 900000, 1, kDa), 248) << period;
  }
}

// Up to a day into a run (400 000 periods of 200 ms): the phase, rounded up, stays within one
// tick of the exact one.
TEST(Signals, SquareChangesLevelExactlyAtEachHalfPeriod) {
  const Signal square{SignalKind::kSquare, 5, 1000, 2048, 0};  // 2 400 000 ticks a period
  for (std::uint64_t period : {0ull, 7ull, 123456ull, 400000ull}) {
    const std::uint64_t start = period * 2400000;
    EXPECT_EQ(signal_code(square, 1, start, 1, kDa), 3048) << period;
    EXPECT_EQ(signal_code(square, 1, start + 1199999, 1, kDa), 3048) << period;
    EXPECT_EQ(signal_code(square, 1, start + 1200000, 1, kDa), 1048) << period;
    EXPECT_EQ(signal_code(square, 1, start + 2399999, 1, kDa), 1048) << period;
  }
}

// A block filled at once holds the codes that code() and the gain give scan by scan, for
// every kind, gain and stride, starting anywhere in the run.
TEST(Signals, BlockFillGivesTheCodesOfSingleSamples) {
  const Signal signals[] = {default_signal(0),
                            default_signal(1),
                            default_signal(2),
                            default_signal(3),
                            default_signal(5),
                            default_signal(40),
                            {SignalKind::kDc, 0, 0, 3000, 0}};
  constexpr std::uint64_t kScanTicks = 1237;
  constexpr std::size_t kScans = 700;
  constexpr std::size_t kStride = 6;
  for (const Signal& signal : signals) {
    const SignalSource source(signal, 3, 42);
    for (unsigned gain = 0; gain < 4; ++gain) {
      for (const std::uint64_t first : {0ull, 5ull * kScanTicks, 77777777ull * kScanTicks}) {
        std::vector<std::uint8_t> block(kScans * kStride, 0xEE);
        source.fill(block.data() + 2, kStride, first, kScanTicks, kScans, gain, kDa);
        for (std::size_t k = 0; k < kScans; ++k) {
          const int expected = apply_gain(source.code(first + k * kScanTicks, kDa), gain);
          const int got = block[k * kStride + 2] | block[k * kStride + 3] << 8;
          ASSERT_EQ(got, expected)
              << static_cast<int>(signal.kind) << " gain " << gain << " scan " << k;
          ASSERT_EQ(block[k * kStride], 0xEE);  // only the channel's own words are written
        }
      }
    }
  }
}

// A block filled scan by scan for all its channels (as the card fills it) holds, at each
// channel's place, the codes of single samples: for channel counts on both sides of the groups
// of four that it fills together, scans on both sides of its chunks, with and without gain,
// and squares whose level changes after many scans, every few scans, or every scan.
TEST(Signals, BlockOfScansHoldsEveryChannelsCodes) {
  const Signal kinds[] = {default_signal(0),
                          default_signal(1),
                          default_signal(2),
                          default_signal(3),
                          default_signal(5),
                          {SignalKind::kSquare, 1000000, 900, 2048, 0},
                          {SignalKind::kSquare, 3000000, 900, 2048, 0},
                          {SignalKind::kSquare, 5999999, 900, 2048, 0},
                          {SignalKind::kSquare, 0.3, 900, 2048, 0},
                          {SignalKind::kDc, 0, 0, 3000, 0},
                          default_signal(40)};
  constexpr std::uint64_t kScanTicks = 1237;
  constexpr std::size_t kScans = 300;
  for (const std::uint32_t channels : {1u, 2u, 3u, 4u, 5u, 8u, 9u, 11u}) {
    std::vector<SignalSource> sources;
    for (std::uint32_t c = 0; c < channels; ++c) {
      sources.emplace_back(kinds[(c * 3 + channels) % std::size(kinds)], c, 42);
    }
    for (const unsigned gain : {0u, 2u}) {
      for (const std::uint64_t first : {0ull, 77777777ull * kScanTicks}) {
        std::vector<std::uint8_t> block(2 * kScans * channels + 2, 0xEE);
        fill_scans(sources.data(), channels, block.data() + 1, first, kScanTicks, kScans, gain,
                   kDa);
        ASSERT_EQ(block.front(), 0xEE);
        ASSERT_EQ(block.back(), 0xEE);
        for (std::size_t k = 0; k < kScans; ++k) {
          for (std::uint32_t c = 0; c < channels; ++c) {
            const std::size_t at = 1 + 2 * (k * channels + c);
            const int got = block[at] | block[at + 1] << 8;
            ASSERT_EQ(got, apply_gain(sources[c].code(first + k * kScanTicks, kDa), gain))
                << channels << " channels, channel " << c << " scan " << k << " gain " << gain;
          }
        }
      }
    }
  }
}

// Every entry of a triangle's table (built in integers) against the rule in doubles that it
// stands for, for amplitudes and offsets that clip at either end, or not at all.
TEST(Signals, TabulatedTriangleIsTheRuleAtEveryEntry) {
  retain_signal_tables();
  for (const int amplitude : {0, 1, 1500, 2048, 5000, -300, 1 << 30}) {
    for (const int offset : {2048, 4095, -7}) {
      const std::uint16_t* table = signal_table(SignalKind::kTriangle, amplitude, offset);
      ASSERT_NE(table, nullptr);
      for (std::uint32_t i = 0; i < kTableEntries; ++i) {
        ASSERT_EQ(table[i], periodic_code(SignalKind::kTriangle, amplitude, offset,
                                          static_cast<double>(i) / kTableEntries))
            << "amplitude " << amplitude << " offset " << offset << " entry " << i;
      }
    }
  }
  release_signal_tables();
}

// Every entry of a sine's table against sin() at that entry's phase, a quarter of the period
// mirrored (the table turns a vector from one entry to the next and takes sin() only where
// the code could round otherwise): amplitudes and offsets that clip or not, odd amplitudes
// whose codes fall near half codes, and an offset far from the code range.
TEST(Signals, TabulatedSineIsSineAtEveryEntry) {
  constexpr double kTwoPi = 6.283185307179586;
  constexpr std::uint32_t kQuarter = kTableEntries / 4;
  const auto code = [](double value) {
    return static_cast<int>(std::clamp(std::floor(value + 0.5), 0.0, double{kMaxCode}));
  };
  retain_signal_tables();
  for (const int amplitude : {0, 1, 7, 1000, 1800, 2047, 3333, 5000, -300, 1 << 30}) {
    for (const int offset : {2048, 4095, -7, 1 << 30}) {
      const std::uint16_t* table = signal_table(SignalKind::kSine, amplitude, offset);
      ASSERT_NE(table, nullptr);
      for (std::uint32_t i = 0; i < kTableEntries; ++i) {
        const std::uint32_t in_half = i % (kTableEntries / 2);
        const std::uint32_t mirrored = in_half <= kQuarter ? in_half : kTableEntries / 2 - in_half;
        const double s = amplitude * std::sin(kTwoPi * mirrored / kTableEntries);
        ASSERT_EQ(table[i], code(i < kTableEntries / 2 ? offset + s : offset - s))
            << "amplitude " << amplitude << " offset " << offset << " entry " << i;
      }
    }
  }
  release_signal_tables();
}

// More shapes than the process tabulates: the rest are evaluated directly, with the same
// rule, so every channel still has its signal.
TEST(Signals, ShapesBeyondTheTablesAreEvaluatedDirectly) {
  for (std::uint32_t i = 0; i <= kMaxTables; ++i) {
    const Signal sine{SignalKind::kSine, 10, 1000 + static_cast<int>(i), 2048, 0};
    EXPECT_EQ(signal_code(sine, 0, 300000, 1, kDa), 3048 + static_cast<int>(i)) << i;
    EXPECT_EQ(signal_code(sine, 0, 0, 1, kDa), 2048) << i;
  }
}

TEST(Signals, GainAboutMidScaleIsLimited) {
  const struct {
    int code;
    unsigned gain;
    int result;
  } cases[] = {{2048, 3, 2048}, {2100, 1, 2152}, {2000, 2, 1856},
               {3000, 3, 4095}, {100, 1, 0},     {4095, 0, 4095}};
  for (const auto& c : cases) EXPECT_EQ(apply_gain(c.code, c.gain), c.result);
}

}  // namespace
}  // namespace quenda::sim::test
