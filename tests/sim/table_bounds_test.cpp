// SPDX-License-Identifier: MIT
// The edges of the simulated card's fixed tables: the signals it looks up once for the first
// A/D channels, and the channels just past them, which it works out on each sample. Both
// sides of the edge must give the signal the settings name. The sanitizer builds run this
// too, where an index one past the end is reported.
#include <gtest/gtest.h>

#include <string>

#include "sim/card/sim_analog.h"
#include "sim/card/sim_ring.h"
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
  SettingsProblem problem;
  ASSERT_TRUE(parse_settings(text, settings, problem)) << problem.c_str();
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

namespace quenda::sim::test {
namespace {

std::string repeated(const std::string& item, std::size_t count, bool number_channels) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += number_channels ? "ch" + std::to_string(i) + item : item;
    text += ' ';
  }
  return text;
}

// The settings' fixed lists, filled to the last entry and one past it: the last fits, the one
// past is a malformed item that says the limit.
TEST(SimTableBounds, SettingsListsTakeTheirLastEntryAndNameTheLimitPastIt) {
  struct Case {
    std::string full;
    std::string past;
    std::string said;
  };
  const std::string longest(kMaxTracePath, 'p');
  const Case cases[] = {
      {repeated("refuse=0x222014:7", kMaxRefusals, false),
       repeated("refuse=0x222014:7", kMaxRefusals + 1, false), "at most 32"},
      {repeated("=dc:0:0:1", kMaxChannelSignals, true),
       repeated("=dc:0:0:1", kMaxChannelSignals + 1, true), "at most 64 channels"},
      {"trace=" + longest, "trace=" + longest + "p", "longer than 1024 characters"},
  };
  for (const Case& c : cases) {
    Settings fits;
    SettingsProblem problem;
    EXPECT_TRUE(parse_settings(c.full, fits, problem)) << problem.c_str();
    Settings over;
    EXPECT_FALSE(parse_settings(c.past, over, problem)) << c.said;
    EXPECT_NE(std::string(problem.c_str()).find(c.said), std::string::npos) << problem.c_str();
  }
  // The same channel named again takes no second entry: its last source counts.
  Settings again;
  SettingsProblem problem;
  ASSERT_TRUE(parse_settings(
      repeated("ch9=dc:0:0:5", kMaxChannelSignals + 5, false) + "ch9=dc:0:0:6", again, problem))
      << problem.c_str();
  EXPECT_EQ(again.signals.size(), 1u);
  EXPECT_EQ(again.signal_for(9).offset, 6);
}

// The ring at its largest: one block more than it holds pushes out exactly the oldest.
TEST(SimTableBounds, RingAtItsLargestDropsOnlyTheOldest) {
  BlockRing ring;
  ring.reset(kMaxRingBlocks + 10, 4);  // more than it may hold: held at kMaxRingBlocks
  for (std::uint32_t sequence = 0; sequence <= kMaxRingBlocks; ++sequence) {
    Block block{sequence, 0, ring.take_storage()};
    ASSERT_NE(block.bytes, nullptr);
    block.data()[3] = static_cast<std::uint8_t>(sequence);  // the block's last byte
    ring.push(block);
  }
  EXPECT_EQ(ring.ready(), kMaxRingBlocks);
  EXPECT_EQ(ring.lost(), 1u);
  EXPECT_EQ(ring.oldest().sequence, 1u);
  EXPECT_EQ(ring.newest().sequence, kMaxRingBlocks);
  EXPECT_EQ(ring.newest().data()[3], static_cast<std::uint8_t>(kMaxRingBlocks));
  ring.drop_all_but_newest();
  EXPECT_EQ(ring.ready(), 1u);
  EXPECT_EQ(ring.oldest().sequence, kMaxRingBlocks);
  // Every buffer it took is still its own, the read ones as spares.
  EXPECT_EQ(ring.storage_held(), kMaxRingBlocks + 1);
}

// A reader that keeps up: the storage read last is filled next, and the ring holds no more
// buffers than were ever waiting at once; a backlog takes more, which are reused after it.
TEST(SimTableBounds, RingReusesTheStorageReadLast) {
  BlockRing ring;
  ring.reset(1024, 64);
  std::uint8_t* last_read = nullptr;
  for (std::uint32_t sequence = 0; sequence < 100; ++sequence) {
    std::uint8_t* bytes = ring.take_storage();
    if (last_read != nullptr) {
      EXPECT_EQ(bytes, last_read) << sequence;
    }
    ring.push({sequence, 0, bytes});
    last_read = ring.oldest().bytes;
    ring.drop_oldest();
  }
  EXPECT_EQ(ring.storage_held(), 1u);
  const auto push_five = [&ring] {
    for (std::uint32_t sequence = 0; sequence < 5; ++sequence) {
      ring.push({sequence, 0, ring.take_storage()});
    }
  };
  push_five();
  EXPECT_EQ(ring.storage_held(), 5u);
  while (ring.ready() > 0) ring.drop_oldest();
  push_five();
  EXPECT_EQ(ring.storage_held(), 5u);
  // A buffer handed back unfilled is the next one out.
  std::uint8_t* unfilled = ring.take_storage();
  ring.give_back(unfilled);
  std::uint8_t* again = ring.take_storage();
  EXPECT_EQ(again, unfilled);
  EXPECT_EQ(ring.storage_held(), 6u);
  ring.give_back(again);  // the ring frees what it holds, not what is taken out of it
}

}  // namespace
}  // namespace quenda::sim::test
