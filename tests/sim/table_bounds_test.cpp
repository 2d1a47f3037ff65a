// The edges of the simulated card's fixed tables: the signals it looks up once for the first
// A/D channels, and the channels just past them, which it works out on each sample. Both
// sides of the edge must give the signal the settings name. The sanitizer builds run this
// too, where an index one past the end is reported.
#include <gtest/gtest.h>

#include <string>

#include "sim/card/sim_analog.h"
#include "sim/card/sim_settings.h"

namespace quenda::sim::test {
namespace {

TEST(SimTableBounds, ChannelsOnBothSidesOfTheLookedUpOnesGiveTheirOwnSignals) {
  struct Case {
    std::uint32_t channel;
    int level;
  };
  const Case cases[] = {{0, 101}, {254, 254}, {255, 255}, {256, 256}, {257, 257}, {65535, 4095}};
  std::string text;
  for (const Case& c : cases) {
    text += "ch" + std::to_string(c.channel) + "=dc:0:0:" + std::to_string(c.level) + " ";
  }
  Settings settings;
  std::string problem;
  ASSERT_TRUE(parse_settings(text, settings, problem)) << problem;
  const AnalogInputs analog(settings);
  for (const Case& c : cases) {
    for (std::uint64_t tick : {std::uint64_t{0}, std::uint64_t{12000}, ~std::uint64_t{0}}) {
      EXPECT_EQ(analog.sample(c.channel, tick), c.level) << "channel " << c.channel;
    }
  }
  // A channel the settings leave alone, just past the looked-up ones, has its default signal.
  Settings defaults;
  const AnalogInputs plain(defaults);
  for (std::uint32_t channel : {255u, 256u}) {
    EXPECT_EQ(plain.sample(channel, 0), 2048) << "channel " << channel;  // a sine at its start
    EXPECT_EQ(plain.sample(channel, 12000000 / channel / 4), 2048 + 1000) << "channel " << channel;
  }
}

}  // namespace
}  // namespace quenda::sim::test
