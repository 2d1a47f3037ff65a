// SPDX-License-Identifier: MIT
// ChannelFrq: the per-channel frequency by model, from every worked example and edge case,
// and the choices for a per-channel clock of 0 and for very long periods.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "acq_support.h"
#include "acquisition/channel_frq.h"

namespace quenda::test {
namespace {

// The examples are given to ten significant digits.
void expect_ten_digits(double actual, double expected) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * 5e-10) << "expected " << expected;
}

TEST(SplitRateTable, GivesBaseClockAndDecimation) {
  struct Case {
    std::int32_t rate, base;
    std::int64_t decimation;
  };
  const Case cases[] = {
      {0, 3000, 3000},
      {1, 3000, 3000},
      {-1, 3000, 3000},
      {7, 3003, 429},
      {1000, 3000, 3},
      {1234, 3702, 3},
      {2999, 5998, 2},
      {3000, 3000, 1},
      {44100, 44100, 1},
      {100000, 100000, 1},
      {100001, 100000, 1},
      {INT32_MAX, 100000, 1},
      {-10, 3000, 30000},
      {-715827, 3000, 2147481000},
      {-715828, 3000, 2147484000},
      {INT32_MIN, 3000, 3000 * 2147483648LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const RateSplit split = SplitRate(c.rate);
    EXPECT_EQ(split.base_clock, c.base);
    EXPECT_EQ(split.decimation, c.decimation);
  }
}

TEST(ChannelFrqExamples, MatchForEveryModelRule) {
  struct Case {
    std::int32_t rate, channels;
    double models_0_2, model_7, others;
  };
  const Case cases[] = {
      {0, 1, 1, 1, 1},
      {1, 1, 1, 1, 1},
      {-1, 1, 1, 1, 1},
      {-10, 4, 0.025, 0.1, 0.025},
      {7, 1, 7.000007, 7.000007, 7.000007},
      {1000, 4, 250, 1000, 250},
      {1234, 4, 308.3564601, 1234.186979, 308.5467448},
      {2999, 1, 3000, 3000, 3000},
      {2999, 4, 749.5315428, 3000, 750},
      {3000, 16, 187.0003584, 3000, 187.5},
      {3000, 17, 183.1082628, 3000, 176.4705882},
      {1000, 32, 61.03608759, 1000, 31.25},
      {7000, 1, 7001.166861, 7001.166861, 7001.166861},
      {7000, 4, 1750.036459, 7001.166861, 1750.291715},
      {44100, 8, 5512.172715, 44117.64706, 5514.705882},
      {100000, 16, 6250, 100000, 6250},
      {150000, 1, 100000, 100000, 100000},
  };
  struct Model {
    int code;
    double Case::*expected;
  };
  const Model models[] = {{0, &Case::models_0_2}, {2, &Case::models_0_2}, {7, &Case::model_7},
                          {8, &Case::others},     {5, &Case::others},     {-1, &Case::others}};
  for (const Model& m : models) {
    LoadedLibrary lib(m.code);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "model " << m.code << ", rate " << c.rate << ", "
                                      << c.channels << " channels");
      set_error(4321);
      expect_ten_digits(ChannelFrq(c.channels, c.rate), c.*m.expected);
      EXPECT_EQ(GetLastADError(), 4321);
    }
  }
}

TEST(ChannelFrqEdges, AgreeAcrossRatesModelsAndChannelCounts) {
  for (int model : {0, 2, 7, 8, 5, 1, -1}) {
    SCOPED_TRACE(model);
    const auto m = static_cast<std::int16_t>(model);
    for (std::int32_t channels : {1, 3, 4, 17, 32}) {
      EXPECT_EQ(channel_frequency(m, channels, 0), channel_frequency(m, channels, 1));
      EXPECT_EQ(channel_frequency(m, channels, -1), channel_frequency(m, channels, 1));
      EXPECT_EQ(channel_frequency(m, channels, 100001), channel_frequency(m, channels, 100000));
      EXPECT_EQ(channel_frequency(m, channels, INT32_MAX), channel_frequency(m, channels, 100000));
    }
    EXPECT_EQ(channel_frequency(m, 1, 2999), 3000.0);
    EXPECT_DOUBLE_EQ(channel_frequency(m, 1, -60), 1.0 / 60.0);
  }
  for (std::int32_t rate : {-10, 1234, 44100}) {
    EXPECT_EQ(channel_frequency(7, 1, rate), channel_frequency(7, 4, rate));
    EXPECT_EQ(channel_frequency(7, 1, rate), channel_frequency(7, 32, rate));
    EXPECT_EQ(channel_frequency(0, 5, rate), channel_frequency(2, 5, rate));
    for (int other : {5, 1, -1}) {
      EXPECT_EQ(channel_frequency(8, 5, rate),
                channel_frequency(static_cast<std::int16_t>(other), 5, rate));
    }
  }
}

TEST(ChannelFrqEdges, ChannelCountsOutsideTheUsualRange) {
  struct Case {
    int model;
    std::int32_t channels, rate;
    double expected;
  };
  const double infinity = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      // Negative counts: the divisor of models 0 and 2 is bounded to 1.
      {0, -1, 5000, 12000000.0},
      {2, -3, 5000, 12000000.0},
      {8, 0, 5000, infinity},
      {8, -1, 5000, -5000.0},
      {7, 0, 5000, 12000000.0 / 2400},
      // A per-channel clock of 0 is planned with the largest divisor, 65535.
      {0, 0, 5000, 12000000.0 / 65535},
      {2, 3001, 3000, 12000000.0 / 65535},
      {0, INT32_MIN, 1000, 12000000.0 / 65535 / 3},
      {0, 5999, 2999, 12000000.0 / 65535 / 2},
      // Periods beyond 715827 seconds: a 64-bit decimation factor.
      {8, 1, -715828, 12000000.0 / 4000 / 2147484000.0},
      {0, 1, INT32_MIN, 12000000.0 / 4000 / 6442450944000.0},
      {7, 1, -2000000, 12000000.0 / 4000 / 6000000000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "model " << c.model << ", " << c.channels << " channels, rate " << c.rate);
    EXPECT_EQ(channel_frequency(static_cast<std::int16_t>(c.model), c.channels, c.rate),
              c.expected);
  }
}

}  // namespace
}  // namespace quenda::test
