// SPDX-License-Identifier: MIT
// The card runs on while its producer is held up (an in-process card's process stopped, say):
// after the hold-up, a reader gets the blocks that such a card holds, never one made before it
// that a card running on would have pushed out long ago. The card is driven by hand here: its
// clock is the test's, and its producer runs only when the test, or a request waiting for it,
// lets it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "protocol/control_codes.h"
#include "sim/card/sim_card.h"
#include "sim/card/sim_settings.h"

namespace quenda::sim::test {
namespace {

// A host whose clock moves only when the test says, and whose producer runs only in produce()
// and while a request waits.
class HandHost : public CardHost {
 public:
  std::uint64_t now_ns() override { return now; }
  void lock() override {}
  void unlock() override {}
  void signal_ready(std::uint32_t) override {}
  TraceSink* trace() override { return nullptr; }
  bool acquisition_changed(bool) override { return true; }
  // A request that waits lets the producer run, as the producer's own thread would.
  void sleep_ms(std::uint32_t milliseconds) override {
    now += std::uint64_t{milliseconds} * 1000000;
    ++waits;
    produce();
  }
  void produce() {
    for (int step = 0; step < 64 && card->produce() == 0; ++step) {
    }
  }

  std::uint64_t now = 0;
  unsigned waits = 0;
  Card* card = nullptr;
};

class HandDrivenCard : public ::testing::Test {
 protected:
  void SetUp() override {
    SettingsProblem problem;
    ASSERT_TRUE(parse_settings(settings_text, settings, problem));
    card = std::make_unique<Card>(settings, host);
    host.card = card.get();
    // 10 scans of 2 channels at 1000 Hz: a block every 10 ms.
    std::vector<std::uint8_t> start(32, 0);
    start[0] = 10;
    start[4] = 0xE8;
    start[5] = 0x03;
    start[26] = 2;
    ASSERT_TRUE(card->control(IOCTL_START_ACQUISITION, start.data(), 32, nullptr, 0));
  }
  std::uint32_t ready() {
    std::uint8_t out[2] = {};
    EXPECT_TRUE(card->control(IOCTL_QUERY_BUFFER, nullptr, 0, out, 2));
    return out[0] | (out[1] << 8);
  }
  // The header of the oldest ready block, read.
  std::uint32_t read_header() {
    std::vector<std::uint8_t> block(2 + 2 * 10 * 2);
    EXPECT_TRUE(card->control(IOCTL_READ_BLOCK, nullptr, 0, block.data(),
                              static_cast<std::uint32_t>(block.size())));
    return block[0] | (block[1] << 8);
  }
  // The card's time moves on, its producer keeping up.
  void run_for_ms(unsigned milliseconds) {
    for (unsigned i = 0; i < milliseconds; ++i) {
      host.now += 1000000;
      host.produce();
    }
  }

  const char* settings_text = "model=7 pace=real buffers=4";
  Settings settings;
  HandHost host;
  std::unique_ptr<Card> card;
};

TEST_F(HandDrivenCard, AfterAHoldUpTheReaderGetsTheBlocksOfACardThatRanOn) {
  run_for_ms(25);  // blocks 0 and 1 are ready
  ASSERT_EQ(ready(), 2u);
  EXPECT_EQ(read_header(), 0u);
  // Held up for 2 s, reader and producer alike: 200 blocks were due meanwhile.
  host.now += 2000000000;
  ASSERT_GE(ready(), 1u);
  const std::uint32_t after = read_header();
  EXPECT_GT(host.waits, 0u) << "the request did not wait for the producer";
  // A card that ran on holds the newest 4 blocks of the 202 due: the oldest is block 198.
  EXPECT_GE(after, 190u) << "a block made before the hold-up was read after it";
  EXPECT_LE(after, 202u);
}

TEST_F(HandDrivenCard, AReaderThatKeepsUpNeverWaits) {
  for (int block = 0; block < 50; ++block) {
    run_for_ms(10);
    while (ready() > 0) read_header();
  }
  // A reader late by three blocks (inside the ring's length) is served from the ring as it is.
  run_for_ms(10);
  host.now += 30000000;
  EXPECT_EQ(ready(), 1u);
  EXPECT_EQ(host.waits, 0u);
}

TEST_F(HandDrivenCard, AStoppedCardKeepsItsBlocksReadable) {
  run_for_ms(25);
  ASSERT_TRUE(card->control(IOCTL_STOP_ACQUISITION, nullptr, 0, nullptr, 0));
  host.now += 2000000000;
  ASSERT_EQ(ready(), 2u);
  EXPECT_EQ(read_header(), 0u);
  EXPECT_EQ(read_header(), 1u);
  EXPECT_EQ(host.waits, 0u);
}

}  // namespace
}  // namespace quenda::sim::test
