// SPDX-License-Identifier: MIT
// The C++ API's acquisition on the default simulated card: blocks in order with the card's
// known signals, the stop when an exception leaves the scope, and wait's time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "hpp_group.h"
#include "quenda.hpp"

std::uint64_t cxx17_acquire_blocks(int blocks);

namespace {

using namespace std::chrono_literals;
constexpr auto kGenerous = 20s;  // a bound against a hang, not a speed figure
constexpr double kPi = 3.14159265358979323846;

class AcquisitionTest : public quenda_hpp_test::GroupTest {
 protected:
  AcquisitionTest() : GroupTest("card") {}
};

// The card's stop requests in its trace so far.
int stops_in_trace() {
  const char* settings = std::getenv("QM3816_SIM");
  std::string path = settings ? settings : "";
  path = path.substr(path.find("trace=") + 6);
  std::ifstream trace(path);
  int stops = 0;
  for (std::string line; std::getline(trace, line);) stops += line.rfind("0x222018 ok", 0) == 0;
  return stops;
}

TEST_F(AcquisitionTest, BlocksComeInOrderWithTheCardsSignals) {
  quenda::Card card;
  quenda::AcquisitionSettings s;
  s.channels = 8;
  s.rate = 8000;  // 1000 Hz per channel on model 0
  s.scans = 50;
  const double hz = card.plan_rate(s.channels, s.rate);
  ASSERT_DOUBLE_EQ(hz, 1000.0);
  quenda::Acquisition run = card.acquire(s);
  EXPECT_EQ(run.block_bytes(), 2u * 50 * 8 + 2);
  for (std::uint64_t b = 0; b < 4; ++b) {
    std::optional<quenda::Block> block = run.wait(kGenerous);
    ASSERT_TRUE(block.has_value()) << "block " << b;
    EXPECT_EQ(block->sequence(), b);
    EXPECT_EQ(block->position(), b);
    EXPECT_EQ(block->lost(), 0u);
    ASSERT_EQ(block->scans(), 50u);
    ASSERT_EQ(block->channels(), 8);
    for (std::uint32_t k = 0; k < block->scans(); ++k) {
      const double t = static_cast<double>(b * 50 + k) / hz;
      const double sine = 2048 + 1800 * std::sin(2 * kPi * 10 * t);
      EXPECT_NEAR((*block)(k, 0), sine, 1.0) << "scan " << k;
      const double in_period = std::fmod(t * 5, 1.0);
      EXPECT_EQ((*block)(k, 1), in_period < 0.5 ? 3048 : 1048) << "scan " << k;
      EXPECT_EQ((*block)(k, 4), 2048);  // D/A 0 loops back, at power-on 2048
    }
  }
  EXPECT_EQ(run.lost(), 0u);
  run.stop();
}

// wait_into reads the samples where it is told, lends the word before them to the header
// and puts it back; blocks read in place and into the acquisition's buffer alternate and
// agree with the card's signals as wait()'s do.
TEST_F(AcquisitionTest, WaitIntoReadsInPlaceAndPutsTheLentWordBack) {
  quenda::Card card;
  quenda::AcquisitionSettings s;
  s.channels = 2;
  s.rate = 2000;  // 1000 Hz per channel
  s.scans = 50;
  quenda::Acquisition run = card.acquire(s);
  constexpr std::uint16_t kLent = 0xBEEF, kAfter = 0xCAFE;
  std::vector<std::uint16_t> room(1 + 50 * 2 + 1, 0);
  for (std::uint64_t b = 0; b < 4; ++b) {
    room.front() = kLent;
    room.back() = kAfter;
    std::uint16_t* samples = b % 2 == 0 ? room.data() + 1 : nullptr;
    std::optional<quenda::Block> block = run.wait_into(kGenerous, samples);
    ASSERT_TRUE(block.has_value()) << "block " << b;
    EXPECT_EQ(block->sequence(), b);
    EXPECT_EQ(block->data() == room.data() + 1, samples != nullptr) << "block " << b;
    EXPECT_EQ(room.front(), kLent) << "block " << b;
    EXPECT_EQ(room.back(), kAfter) << "block " << b;
    for (std::uint32_t k = 0; k < block->scans(); ++k) {
      const double t = static_cast<double>(b * 50 + k) / 1000.0;
      EXPECT_NEAR((*block)(k, 0), 2048 + 1800 * std::sin(2 * kPi * 10 * t), 1.0) << "scan " << k;
      EXPECT_EQ((*block)(k, 1), std::fmod(t * 5, 1.0) < 0.5 ? 3048 : 1048) << "scan " << k;
    }
  }
  run.stop();
}

TEST_F(AcquisitionTest, AnExceptionLeavingTheScopeStopsTheCard) {
  quenda::Card card;
  const int stops_before = stops_in_trace();
  try {
    quenda::Acquisition run = card.acquire({});
    ASSERT_TRUE(run.wait(kGenerous).has_value());
    throw std::runtime_error("the application gives up");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(stops_in_trace(), stops_before + 1);
  // The card is free again.
  quenda::Acquisition next = card.acquire({});
  EXPECT_TRUE(next.wait(kGenerous).has_value());
}

TEST_F(AcquisitionTest, WaitTimesOutWhenNoBlockIsDue) {
  quenda::Card card;
  quenda::AcquisitionSettings s;
  s.rate = -10;  // one scan every 10 s: the first block is due after 50 s (5 s at pace 10)
  s.scans = 5;
  quenda::Acquisition run = card.acquire(s);
  EXPECT_FALSE(run.wait(50ms).has_value());
  EXPECT_FALSE(run.wait(0ms).has_value());
}

TEST_F(AcquisitionTest, AMovedAcquisitionStopsOnce) {
  quenda::Card card;
  const int stops_before = stops_in_trace();
  {
    quenda::Acquisition first = card.acquire({});
    quenda::Acquisition moved = std::move(first);
    EXPECT_TRUE(moved.wait(kGenerous).has_value());
  }
  EXPECT_EQ(stops_in_trace(), stops_before + 1);
}

TEST(Cxx17, TheApiBuildsAndRunsAsCxx17) {
  ASSERT_STREQ(std::getenv("QUENDA_HPP_GROUP"), "card");
  EXPECT_EQ(cxx17_acquire_blocks(3), 3u * 20 * 2);
}

}  // namespace
