// SPDX-License-Identifier: MIT
// CalibrateBlock: the sample rule, the first calibrated channel of each model, what is never
// touched, the fast path against the plain rule, and a conversion stopped from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "acq_support.h"
#include "acquisition/calibrate_block.h"

namespace quenda::test {
namespace {

// A block of scans x channels samples, all raw, framed by a header word and canary bytes.
struct TestBlock {
  std::uint16_t scans, channels;
  std::vector<std::uint8_t> bytes;

  TestBlock(std::uint16_t s, std::uint16_t c, std::uint16_t raw) : scans(s), channels(c) {
    bytes.assign(2 + 2 * std::size_t{s} * c + 8, 0xC3);
    put_u16(bytes.data(), 0xFFFF);
    for (std::size_t i = 0; i < std::size_t{s} * c; ++i) put_u16(sample_at(i), raw);
  }
  std::uint8_t* sample_at(std::size_t word) { return bytes.data() + 2 + 2 * word; }
  std::uint16_t sample(std::uint16_t scan, std::uint16_t position) {
    return get_u16(sample_at(std::size_t{scan} * channels + position));
  }
  void convert() { CalibrateBlock(bytes.data(), scans, channels); }
  bool frame_untouched() {
    if (get_u16(bytes.data()) != 0xFFFF) return false;
    for (std::size_t i = bytes.size() - 8; i < bytes.size(); ++i) {
      if (bytes[i] != 0xC3) return false;
    }
    return true;
  }
};

void set_words(std::uint16_t offset, std::uint16_t gain) {
  state().CalOffset = offset;
  state().CalGain = gain;
}

TEST(CalibrateSample, FollowsTheRuleWithItsClamps) {
  struct Case {
    std::uint16_t raw, gain, offset, result;
  };
  const Case cases[] = {
      {1000, 2100, 2000, 977},  {40, 2048, 1900, 0},
      {4000, 2200, 2100, 4095}, {100, 256, 3840, 1804},
      {2048, 2048, 2048, 2048}, {0, 2048, 2048, 0},
      {1, 2048, 2048, 1},       {4095, 2048, 2048, 4095},
      {4096, 2048, 2048, 4095}, {65535, 2048, 2048, 4095},
      {1234, 0, 0, 0},          {65535, 0, 0, 0},
      {0, 0, 2048, 0},          {0, 0, 2049, 1},
      {0, 0, 65535, 4095},      {65535, 65535, 65535, 4095},
      {65535, 65535, 0, 4095},  {2047, 2048, 2048, 2047},
      {3, 1024, 2048, 1},       {1, 2047, 2049, 1},
      {6143, 2048, 0, 4095},
  };
  // Through whole blocks of several shapes, so that every code path sees each case.
  const std::uint16_t shapes[][2] = {{1, 1}, {21, 1}, {21, 3}, {9, 16}, {17, 39}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "raw " << c.raw << " gain " << c.gain << " offset " << c.offset);
    EXPECT_EQ(calibrate_sample(c.raw, c.gain, c.offset), c.result);
    for (const auto& shape : shapes) {
      LoadedLibrary lib(0);
      state().CalibrateEnabled.store(1);
      set_words(c.offset, c.gain);
      TestBlock block(shape[0], shape[1], c.raw);
      block.convert();
      for (std::uint16_t k = 0; k < block.scans; ++k) {
        for (std::uint16_t i = 0; i < block.channels; ++i) ASSERT_EQ(block.sample(k, i), c.result);
      }
      EXPECT_TRUE(block.frame_untouched());
    }
  }
}

TEST(CalibrateBlockModels, ConvertFromTheFirstCalibratedChannelOn) {
  struct Case {
    int model;
    int first;  // -1: nothing converted
  };
  const Case cases[] = {{0, 0}, {2, 0}, {7, 7}, {8, 5}, {3, -1}, {5, -1}, {-1, -1}, {1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(first_calibrated_channel(static_cast<std::int16_t>(c.model)), c.first);
    for (std::uint16_t channels : {1, 5, 6, 7, 8, 12}) {
      SCOPED_TRACE(testing::Message() << "model " << c.model << ", " << channels << " channels");
      LoadedLibrary lib(c.model);
      state().CalibrateEnabled.store(1);
      set_words(2000, 2100);
      TestBlock block(11, channels, 1000);
      block.convert();
      for (std::uint16_t k = 0; k < block.scans; ++k) {
        for (std::uint16_t i = 0; i < channels; ++i) {
          const bool converted = c.first >= 0 && i >= c.first;
          ASSERT_EQ(block.sample(k, i), converted ? 977 : 1000)
              << "scan " << k << " position " << i;
        }
      }
      EXPECT_TRUE(block.frame_untouched());
    }
  }
}

TEST(CalibrateBlockSwitch, LeavesTheBlockRawWhileCalibrationIsOff) {
  LoadedLibrary lib(0);
  set_words(2000, 2100);
  TestBlock block(10, 4, 1000);
  const auto before = block.bytes;
  state().CalibrateEnabled.store(0);
  block.convert();
  EXPECT_EQ(block.bytes, before);
}

// Neutral words leave codes as they are, and still take a word above 4095 to 4095 wherever
// it sits in the block (the first word, within the 4-word chunks, in the tail after them),
// but only at a calibrated position.
TEST(CalibrateBlockNeutral, LeavesCodesAndClampsOnlyWordsAbove4095) {
  struct Case {
    int model;
    std::uint16_t scans, channels;
    std::size_t word;  // the one word set high
    std::uint16_t high, result;
  };
  const Case cases[] = {
      {0, 7, 3, 0, 4096, 4095},    {0, 7, 3, 0, 4095, 4095},  {0, 7, 3, 9, 65535, 4095},
      {0, 7, 3, 20, 4096, 4095},   {0, 7, 3, 20, 4095, 4095}, {8, 3, 7, 4, 60000, 60000},
      {8, 3, 7, 5, 60000, 4095},   {8, 3, 7, 20, 4096, 4095}, {8, 3, 7, 18, 4096, 4096},
      {3, 7, 3, 20, 50000, 50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "model " << c.model << ", word " << c.word << " = " << c.high);
    LoadedLibrary lib(c.model);
    state().CalibrateEnabled.store(1);
    set_words(2048, 2048);
    TestBlock block(c.scans, c.channels, 0);
    for (std::size_t i = 0; i < std::size_t{c.scans} * c.channels; ++i) {
      put_u16(block.sample_at(i), static_cast<std::uint16_t>(i * 197 % 4096));
    }
    put_u16(block.sample_at(c.word), c.high);
    auto expected = block.bytes;
    put_u16(expected.data() + 2 + 2 * c.word, c.result);
    block.convert();
    EXPECT_EQ(block.bytes, expected);
  }
}

// The fast path and the scalar path against the rule, on random blocks, words and shapes.
TEST(CalibratePosition, FastAndScalarPathsMatchTheRuleOnRandomBlocks) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 400; ++round) {
    const auto channels = static_cast<std::uint16_t>(1 + random() % 40);
    const auto scans = static_cast<std::uint16_t>(random() % 70);
    const auto position = static_cast<std::uint16_t>(random() % channels);
    const bool wide = round % 2 == 0;
    const auto gain = static_cast<std::uint16_t>(wide ? random() : 256 + random() % 3585);
    const auto offset = static_cast<std::uint16_t>(wide ? random() : 256 + random() % 3585);
    std::vector<std::uint8_t> raw(2 + 2 * std::size_t{scans} * channels + 16);
    for (auto& b : raw) b = static_cast<std::uint8_t>(random());
    // An odd start shows that no alignment is assumed.
    std::vector<std::uint8_t> fast(raw.size() + 1), scalar(raw);
    std::copy(raw.begin(), raw.end(), fast.begin() + 1);
    std::vector<std::uint8_t> expected = raw;
    for (std::size_t k = 0; k < scans; ++k) {
      std::uint8_t* at = expected.data() + 2 + 2 * (k * channels + position);
      put_u16(at, calibrate_sample(get_u16(at), gain, offset));
    }
    const std::size_t stride = 2 * std::size_t{channels};
    calibrate_position(fast.data() + 1 + 2 + 2 * position, stride, scans, gain, offset);
    calibrate_position_scalar(scalar.data() + 2 + 2 * position, stride, scans, gain, offset);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), fast.begin() + 1))
        << channels << " channels, " << scans << " scans, gain " << gain << ", offset " << offset;
    ASSERT_EQ(scalar, expected) << channels << " channels, " << scans << " scans";
  }
}

// Clears the switch from another thread when the conversion reaches a chosen position, and
// waits until that thread has done so: the positions from there on must stay raw.
struct StopFromAnotherThread {
  std::mutex lock;
  std::condition_variable changed;
  std::uint16_t stop_at = 0;
  bool requested = false;
  bool done = false;
};
StopFromAnotherThread g_stopper;

void stop_hook(std::uint16_t position) {
  if (position != g_stopper.stop_at) return;
  std::unique_lock guard(g_stopper.lock);
  g_stopper.requested = true;
  g_stopper.changed.notify_all();
  ASSERT_TRUE(
      g_stopper.changed.wait_for(guard, std::chrono::seconds(20), [] { return g_stopper.done; }));
}

TEST(CalibrateBlockSwitch, StopOnAnotherThreadLeavesThePositionsNotBegunRaw) {
  for (int model : {0, 8}) {
    for (std::uint16_t stop_at : {5, 9, 15}) {
      SCOPED_TRACE(testing::Message() << "model " << model << ", stop at " << stop_at);
      InitializedLibrary lib(model, 2000, 2100);
      ASSERT_NE(StartIntr(1, 5, 0, 16, 1000, 0, 1), 0u);
      ASSERT_EQ(state().CalibrateEnabled.load(), 1u);
      g_stopper.stop_at = stop_at;
      g_stopper.requested = g_stopper.done = false;
      std::thread stopper([] {
        std::unique_lock guard(g_stopper.lock);
        if (!g_stopper.changed.wait_for(guard, std::chrono::seconds(20),
                                        [] { return g_stopper.requested; })) {
          return;
        }
        guard.unlock();
        StopIntr();
        guard.lock();
        g_stopper.done = true;
        g_stopper.changed.notify_all();
      });
      set_calibrate_channel_hook(stop_hook);
      TestBlock block(2000, 16, 1000);
      block.convert();
      set_calibrate_channel_hook(nullptr);
      stopper.join();
      EXPECT_EQ(state().CalibrateEnabled.load(), 0u);
      const int first = first_calibrated_channel(static_cast<std::int16_t>(model));
      for (std::uint16_t k = 0; k < block.scans; ++k) {
        for (std::uint16_t i = 0; i < 16; ++i) {
          const bool converted = i >= first && i < stop_at;
          ASSERT_EQ(block.sample(k, i), converted ? 977 : 1000)
              << "scan " << k << " position " << i;
        }
      }
      EXPECT_TRUE(block.frame_untouched());
    }
  }
}

}  // namespace
}  // namespace quenda::test
