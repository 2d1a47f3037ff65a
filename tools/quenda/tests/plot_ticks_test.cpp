// SPDX-License-Identifier: MIT
// The plot's tick steps and labels: round steps, room for the labels, PLplot's walk over the
// multiples, labels kept inside their axis, and the labels' text.
#include "output/plot_ticks.h"

#include <gtest/gtest.h>

#include <vector>

namespace quenda_tool_tests {
namespace {

using namespace quenda_tool;

TEST(PlotTicks, RoundStepsAreOneTwoTwoAndAHalfOrFiveTimesAPowerOfTen) {
  const std::pair<double, double> cases[] = {
      {1, 1},     {1.01, 2},  {2, 2},         {2.01, 2.5},     {2.6, 5},     {5.01, 10},
      {0.3, 0.5}, {0.1, 0.1}, {0.3 / 3, 0.1}, {0.0042, 0.005}, {1234, 2000}, {7e-9, 1e-8},
  };
  for (auto [least, step] : cases) EXPECT_DOUBLE_EQ(round_step_at_least(least), step) << least;
}

TEST(PlotTicks, TheStepLeavesTheLabelsTheirRoomAndTheAxisNotTooManyTicks) {
  struct Case {
    double low, high, length_mm, most, pitch_mm, step;
  };
  const Case cases[] = {
      {0, 10, 100, 10, 5, 1},   // 10 mm apart: room enough
      {0, 10, 100, 10, 10, 1},  // just enough
      {0, 10, 100, 10, 10.1, 2},  {0, 10, 100, 10, 21, 2.5},
      {0, 10, 100, 4, 1, 2.5},     // not more than 4 intervals
      {-9.7, 9.7, 40, 6, 7, 5},    // a short panel of a +-8.8 V sine: -5, 0, 5
      {-9.7, 9.7, 40, 6, 11, 10},  // a shorter one: 0 only
      {0, 1, 1, 10, 50, 50},       // no room at all: a step past the span, one tick at most
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(
        choose_step({c.low, c.high}, c.length_mm, c.most, [&c](double) { return c.pitch_mm; }),
        c.step)
        << c.low << ".." << c.high << " over " << c.length_mm << " mm, pitch " << c.pitch_mm;
  }
}

TEST(PlotTicks, LabelledTicksAreTheMultiplesWithinTheSpanAndItsEnds) {
  struct Case {
    double low, high, step;
    std::vector<double> ticks;
  };
  const Case cases[] = {
      {-9.68, 9.68, 5, {-5, 0, 5}},
      {0, 1, 0.25, {0, 0.25, 0.5, 0.75, 1}},  // both ends are multiples: labelled
      {0.01, 0.99, 0.25, {0.25, 0.5, 0.75}},
      {-0.0195, 0.0195, 0.01, {-0.01, 0, 0.01}},
      {0.2, 0.3, 1, {}},
  };
  for (const Case& c : cases) {
    std::vector<double> ticks = labelled_ticks({c.low, c.high}, c.step);
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.low << ".." << c.high;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12) << c.low << ".." << c.high;
    }
  }
}

TEST(PlotTicks, ASpanWidensOnlyWhereALabelWouldStandOut) {
  struct Case {
    double low, high, step, edge, wide_low, wide_high;
  };
  const Case cases[] = {
      {-9.68, 9.68, 5, 1, -9.68, 9.68},  // the labels are 4.68 from the ends
      {-5.5, 5.5, 2.5, 1, -6, 6},        // -5 and 5 are 0.5 from the ends
      {-5.5, 9.5, 5, 1, -6, 9.5},        // at one end only
      {0, 1, 0.5, 0.1, -0.1, 1.1},       // ticks on the very ends
      {0.2, 0.3, 1, 0.1, 0.2, 0.3},      // no tick, nothing to keep inside
  };
  for (const Case& c : cases) {
    AxisSpan wide = keep_labels_inside({c.low, c.high}, c.step, c.edge);
    EXPECT_NEAR(wide.low, c.wide_low, 1e-9) << c.low << ".." << c.high;
    EXPECT_NEAR(wide.high, c.wide_high, 1e-9) << c.low << ".." << c.high;
  }
}

TEST(PlotTicks, ALabelHasTheStepsDecimals) {
  struct Case {
    double value, step;
    const char* label;
  };
  const Case cases[] = {
      {-5, 5, "-5"},         {0, 5, "0"},         {5, 2.5, "5.0"},        {-2.5, 2.5, "-2.5"},
      {0.25, 0.25, "0.25"},  {0.3, 0.1, "0.3"},   {-0.01, 0.01, "-0.01"}, {1500, 500, "1500"},
      {-1e-17, 0.1, "0.0"},  // zero but for rounding: no "-0.0"
      {2e-3, 1e-3, "0.002"}, {12.5, 0.5, "12.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(tick_label(c.value, c.step), c.label) << c.value;
}

}  // namespace
}  // namespace quenda_tool_tests
