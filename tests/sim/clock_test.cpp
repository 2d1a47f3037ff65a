// SPDX-License-Identifier: MIT
// The card's sample clock against the per-channel frequencies that ChannelFrq documents for
// each model, with the Rate field as the library sends it.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/card/sim_clock.h"

namespace quenda::sim::test {
namespace {

// What the library puts into the Rate field: models 0 and 2 divide the rate's 32-bit
// pattern by the channel count, unsigned.
std::uint32_t rate_field(int model, std::int32_t rate, std::uint16_t channels) {
  const auto pattern = static_cast<std::uint32_t>(rate);
  return model == 0 || model == 2 ? pattern / channels : pattern;
}

struct Example {
  std::int32_t rate;
  std::uint16_t channels;
  double models_0_2;
  double model_7;
  double other;
  bool exact_for_0_2;  // false: the field does not determine the rate exactly
};

constexpr Example kExamples[] = {
    {0, 1, 1, 1, 1, true},
    {1, 1, 1, 1, 1, true},
    {-1, 1, 1, 1, 1, true},
    {-10, 4, 0.025, 0.1, 0.025, true},
    {7, 1, 7.000007, 7.000007, 7.000007, true},
    {1000, 4, 250, 1000, 250, true},
    {1234, 4, 308.3564601, 1234.186979, 308.5467448, false},
    {2999, 1, 3000, 3000, 3000, true},
    {2999, 4, 749.5315428, 3000, 750, false},
    {3000, 16, 187.0003584, 3000, 187.5, true},
    {3000, 17, 183.1082628, 3000, 176.4705882, true},
    {1000, 32, 61.03608759, 1000, 31.25, true},
    {7000, 1, 7001.166861, 7001.166861, 7001.166861, true},
    {7000, 4, 1750.036459, 7001.166861, 1750.291715, true},
    {44100, 8, 5512.172715, 44117.64706, 5514.705882, true},
    {100000, 16, 6250, 100000, 6250, true},
    {150000, 1, 100000, 100000, 100000, true},
    {-60, 1, 1.0 / 60, 1.0 / 60, 1.0 / 60, true},
};

TEST(SampleClock, AgreesWithTheDocumentedFrequencies) {
  for (const Example& e : kExamples) {
    const struct {
      int model;
      double expected;
    } models[] = {{0, e.models_0_2}, {2, e.models_0_2}, {7, e.model_7},
                  {8, e.other},      {5, e.other},      {-1, e.other}};
    for (const auto& m : models) {
      const SampleClock clock = plan_sample_clock(
          static_cast<std::int8_t>(m.model), rate_field(m.model, e.rate, e.channels), e.channels);
      const bool exact = e.exact_for_0_2 || (m.model != 0 && m.model != 2);
      // Exact up to the ten digits of the table, or within 0.2 % where the field leaves the
      // rate open.
      const double tolerance = exact ? 1e-8 : 2e-3;
      EXPECT_NEAR(clock.channel_hz() / m.expected, 1.0, tolerance)
          << "model " << m.model << " rate " << e.rate << " channels " << e.channels;
    }
  }
}

TEST(SampleClock, RecoversTheRateFromThePerChannelField) {
  const struct {
    std::int32_t rate;
    std::uint16_t channels;
    std::int64_t recovered;
  } cases[] = {
      {1000, 32, 1000}, {3000, 17, 3000},    {44100, 8, 44100},     {-1000, 4, -1000},
      {-1, 2, -1},      {-10, 4, -10},       {99999, 7, 100000},  // 99995..100001: same clock
      {1234, 4, 1232},  {100000, 1, 100000}, {-100000, 3, -100000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(requested_rate(0, rate_field(0, c.rate, c.channels), c.channels), c.recovered)
        << c.rate << " on " << c.channels;
  }
  EXPECT_EQ(requested_rate(7, static_cast<std::uint32_t>(-1000), 4), -1000);
}

TEST(SampleClock, TicksPerScanAreWholeDivisorTimesDecimation) {
  const SampleClock m0 = plan_sample_clock(0, 250, 4);  // 1000 Hz on 4 channels
  EXPECT_EQ(m0.divisor, 16000u);
  EXPECT_EQ(m0.decimation, 3u);
  EXPECT_EQ(m0.scan_ticks, 48000u);
  const SampleClock m8 = plan_sample_clock(8, 1000, 4);
  EXPECT_EQ(m8.divisor, 4000u);
  EXPECT_EQ(m8.scan_ticks, 4000u * 3 * 4);  // one sample per divided tick
  const SampleClock m7 = plan_sample_clock(7, 1000, 4);
  EXPECT_EQ(m7.scan_ticks, 12000u);
}

}  // namespace
}  // namespace quenda::sim::test
