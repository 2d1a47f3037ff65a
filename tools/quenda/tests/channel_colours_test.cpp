// SPDX-License-Identifier: MIT
// The channels' one table of colours (the plot's, the terminal's and the live view's): every
// channel the card can scan has its own, and the first 16 are clearly apart.
#include "output/channel_colours.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace quenda_tool_tests {
namespace {

using quenda_tool::channel_rgb;
using quenda_tool::Rgb;

// sRGB to CIELAB (D65): distances there follow what the eye tells apart.
std::array<double, 3> lab(const Rgb& c) {
  auto linear = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  const double r = linear(c.r), g = linear(c.g), b = linear(c.b);
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double distance(const Rgb& a, const Rgb& b) {
  const auto p = lab(a), q = lab(b);
  return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

TEST(ChannelColours, EveryChannelOfTheCardHasItsOwnAndTheFirst16AreClearlyApart) {
  constexpr unsigned kCardChannels = 32;
  for (unsigned a = 0; a < kCardChannels; ++a) {
    // Light enough to see on black, dark enough to see on the white plot and page.
    const double lightness = lab(channel_rgb(a))[0];
    EXPECT_GE(lightness, 25) << "ch" << a;
    EXPECT_LE(lightness, 76) << "ch" << a;
    for (unsigned b = 0; b < a; ++b) {
      // 20 CIE76 units: two colours a glance tells apart, not shades of one.
      const double apart = distance(channel_rgb(a), channel_rgb(b));
      EXPECT_GE(apart, a < 16 ? 25 : 20) << "ch" << a << " and ch" << b;
    }
  }
  // Past the card's channels (a list may name them up to 65534) the colours come round.
  EXPECT_EQ(&channel_rgb(kCardChannels), &channel_rgb(0));
  EXPECT_EQ(&channel_rgb(kCardChannels + 10), &channel_rgb(10));
}

}  // namespace
}  // namespace quenda_tool_tests
