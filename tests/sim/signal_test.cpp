// The signal sources at chosen ticks of the 12 MHz clock, and the gain.
#include <gtest/gtest.h>

#include "sim/card/sim_signal.h"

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

TEST(Signals, DefaultsDifferFromChannelToChannel) {
  const Signal first = default_signal(0);
  EXPECT_EQ(first.kind, SignalKind::kSine);
  EXPECT_EQ(default_signal(1).kind, SignalKind::kSquare);
  EXPECT_EQ(default_signal(2).kind, SignalKind::kTriangle);
  EXPECT_EQ(default_signal(3).kind, SignalKind::kNoise);
  EXPECT_DOUBLE_EQ(default_signal(8).frequency_hz, 8);
  EXPECT_DOUBLE_EQ(default_signal(31).frequency_hz, 31);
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
