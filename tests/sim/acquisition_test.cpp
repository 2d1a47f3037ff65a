// SPDX-License-Identifier: MIT
// Block acquisition: geometry checks, block layout and samples, sequence numbers with and
// without lost blocks, the three reads, the snapshot tail, the ready event, and stopping.
// Waits are for events or ready counts, bounded generously; nothing asserts a speed.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "sim/card/sim_errors.h"
#include "sim/card/sim_signal.h"
#include "sim_card.h"
#include "transport/transport.h"

namespace quenda::sim::test {
namespace {

using std::chrono::seconds;
constexpr auto kBound = seconds(20);

struct Start {
  std::uint32_t scans = 10;
  std::uint32_t rate = 1000;
  std::uint16_t channels = 2;
  std::uint32_t event = 0;
  bool snapshot = false;

  Bytes bytes() const {
    Bytes b(32, 0);
    auto put = [&b](std::size_t at, std::uint32_t v, int width) {
      for (int i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(0, scans, 4);
    put(4, rate, 4);
    put(8, 0xA6A6A6A6, 4);  // P6, P8, AMPGain, P1, P3: no effect on the card
    put(12, 0x88888888, 4);
    put(16, event, 4);
    put(20, 1, 2);
    put(22, 1, 2);
    put(24, 3, 2);
    put(26, channels, 2);
    put(28, snapshot ? 1 : 0, 2);
    return b;
  }
  std::uint32_t block_bytes() const { return 2 + 2 * scans * channels; }
};

class Acquiring {
 public:
  explicit Acquiring(const std::string& settings) : card(settings) {}

  bool start(const Start& s) {
    geometry = s;
    return card.request(IOCTL_START_ACQUISITION, s.bytes(), 0).ok;
  }
  std::uint32_t ready() { return SimCard::get16(card.request(IOCTL_QUERY_BUFFER, {}, 2).out, 0); }
  // Waits until at least count blocks are ready.
  bool await_ready(std::uint32_t count) {
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (ready() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  Reply read(std::uint32_t code = IOCTL_READ_BLOCK) {
    return card.request(code, {}, geometry.block_bytes());
  }
  Reply snapshot(std::uint32_t out_size) { return card.request(IOCTL_READ_SNAPSHOT, {}, out_size); }
  std::uint32_t sample(const Reply& r, std::uint32_t scan, std::uint32_t position) const {
    return SimCard::get16(r.out, 2 + 2 * (scan * geometry.channels + position));
  }

  SimCard card;
  Start geometry;
};

// Waits for the event in a helper thread; closing the event on time-out releases it.
bool wait_event(platform::Handle event) {
  auto waited = std::async(std::launch::async, [event] { return platform::event_wait(event); });
  if (waited.wait_for(kBound) == std::future_status::ready) return waited.get();
  platform::event_close(event);
  waited.get();
  return false;
}

TEST(Acquisition, RefusesGeometriesItCannotServe) {
  Acquiring a("model=7 pace=real");
  const struct {
    std::uint32_t scans;
    std::uint16_t channels;
    std::uint32_t error;
  } cases[] = {{0, 4, SIM_ERR_BAD_GEOMETRY},
               {10, 0, SIM_ERR_BAD_GEOMETRY},
               {8388608, 1, SIM_ERR_BLOCK_TOO_LARGE},  // 16 MiB + 2 bytes
               {1000000, 65535, SIM_ERR_BLOCK_TOO_LARGE},
               {0xFFFFFFFF, 65535, SIM_ERR_BLOCK_TOO_LARGE}};
  for (const auto& c : cases) {
    Start s;
    s.scans = c.scans;
    s.channels = c.channels;
    EXPECT_FALSE(a.start(s)) << c.scans << " x " << c.channels;
    EXPECT_EQ(a.card.last_error(), c.error);
  }
  Start largest;  // exactly 16 MiB, at one scan every 100 s: accepted, nothing produced
  largest.scans = 8388607;
  largest.channels = 1;
  largest.rate = static_cast<std::uint32_t>(-100);
  EXPECT_TRUE(a.start(largest));
  EXPECT_EQ(a.ready(), 0u);
}

TEST(Acquisition, BlocksCarryHeaderAndSamplesOfTheSignals) {
  // One scan per millisecond (model 7 plans the rate per channel); channel 1 is the default
  // 5 Hz square, channel 4 the loop-back of D/A 0, channel 2 a dc setting.
  Acquiring a("model=7 pace=none ch2=dc:0:0:1234");
  ASSERT_TRUE(a.card.command({11, 0, 0x21, 0x03}).ok);  // D/A 0 = 0x321
  Start s;
  s.scans = 300;
  s.channels = 5;
  s.snapshot = true;  // one block: block 0, read with the plain block read
  ASSERT_TRUE(a.start(s));
  ASSERT_TRUE(a.await_ready(1));
  Reply block = a.read();
  ASSERT_TRUE(block.ok);
  EXPECT_EQ(SimCard::get16(block.out, 0), 0u);
  for (std::uint32_t k = 0; k < 300; ++k) {
    const bool high = (k / 100) % 2 == 0;  // 100 ms high, 100 ms low
    ASSERT_EQ(a.sample(block, k, 1), high ? 3048u : 1048u) << k;
    ASSERT_EQ(a.sample(block, k, 2), 1234u) << k;
    ASSERT_EQ(a.sample(block, k, 4), 0x321u) << k;
    ASSERT_LE(a.sample(block, k, 0), 4095u);
  }
  EXPECT_EQ(a.sample(block, 0, 0), 2048u);      // sine at phase 0
  EXPECT_EQ(a.sample(block, 25, 0), 3848u);     // quarter period of 10 Hz: the peak
  EXPECT_EQ(a.sample(block, 0, 3) / 100, 20u);  // noise about mid-scale
}

// Block after block, every sample is its channel's signal at the scan's tick: the waveforms
// run on across blocks, whatever storage a block reuses.
TEST(Acquisition, ConsecutiveBlocksContinueEveryWaveform) {
  // A block every 70 us: the 16-bit header wraps only after 4.6 s, so the blocks the ring
  // drops between two reads (a reader held up by a busy machine) never add up to a wrap and
  // the header tells each block's place. As fast as the card can fill them, the header
  // would wrap within milliseconds and a place could no longer be told.
  Acquiring a("model=7 pace=fast:100 buffers=64");
  Start s;
  s.scans = 7;
  s.channels = 6;
  ASSERT_TRUE(a.start(s));
  constexpr std::uint16_t kPowerOnDa[kDaChannels] = {2048, 2048, 2048, 2048};
  constexpr std::uint64_t kScanTicks = 12000;  // one scan per millisecond
  std::uint32_t checked = 0;
  for (std::uint64_t expected = 0; checked < 200;) {
    ASSERT_TRUE(a.await_ready(1));
    Reply block = a.read();
    ASSERT_TRUE(block.ok);
    // The ring may drop blocks; none comes twice.
    const auto skipped = static_cast<std::uint16_t>(SimCard::get16(block.out, 0) - expected);
    const std::uint64_t sequence = expected + skipped;
    expected = sequence + 1;
    for (std::uint32_t k = 0; k < s.scans; ++k) {
      const std::uint64_t tick = (sequence * s.scans + k) * kScanTicks;
      for (std::uint32_t i = 0; i < s.channels; ++i) {
        ASSERT_EQ(a.sample(block, k, i), static_cast<std::uint32_t>(signal_code(
                                             default_signal(i), i, tick, 1, kPowerOnDa)))
            << "block " << sequence << " scan " << k << " channel " << i;
      }
    }
    ++checked;
  }
}

TEST(Acquisition, BlocksAndSingleConversionsShareTheSamplePath) {
  Acquiring a("model=7 pace=none");
  ASSERT_TRUE(a.card.command({11, 1, 0x00, 0x09}).ok);  // D/A 1 = 2304, on channel 5
  ASSERT_TRUE(a.card.command({5, 1}).ok);               // gain x2
  ASSERT_TRUE(a.card.command({6, 5}).ok);
  ASSERT_TRUE(a.card.command({7}).ok);
  const std::uint32_t single = SimCard::get16(a.card.command({8}).out, 0);
  EXPECT_EQ(single, 2560u);
  Start s;
  s.channels = 6;
  s.snapshot = true;
  ASSERT_TRUE(a.start(s));
  ASSERT_TRUE(a.await_ready(1));
  Reply block = a.read();
  ASSERT_TRUE(block.ok);
  for (std::uint32_t k = 0; k < s.scans; ++k) EXPECT_EQ(a.sample(block, k, 5), single);
}

TEST(Acquisition, SequenceIsConsecutiveWhileTheReaderKeepsUp) {
  Acquiring a("model=7 pace=fast:10 buffers=4096");
  ASSERT_TRUE(a.start({}));
  for (std::uint32_t expected = 0; expected < 20; ++expected) {
    ASSERT_TRUE(a.await_ready(1));
    Reply block = a.read();
    ASSERT_TRUE(block.ok);
    EXPECT_EQ(SimCard::get16(block.out, 0), expected);
  }
}

TEST(Acquisition, FullRingDropsTheOldestAndTheSequenceShowsTheGap) {
  Acquiring a("model=7 pace=fast:100 buffers=3");
  ASSERT_TRUE(a.start({}));
  ASSERT_TRUE(a.await_ready(3));
  // Wait for the ring to have overflowed: the oldest ready block is no longer block 0.
  Reply first;
  const auto until = std::chrono::steady_clock::now() + kBound;
  do {
    first = a.snapshot(a.geometry.block_bytes() + 4);
    ASSERT_TRUE(first.ok);
  } while (SimCard::get16(first.out, 0) == 0 && std::chrono::steady_clock::now() < until);
  EXPECT_GT(SimCard::get16(first.out, 0), 0u);
  ASSERT_TRUE(a.card.request(IOCTL_STOP_ACQUISITION, {}, 0).ok);
  EXPECT_LE(a.ready(), 3u);
  // Tails count the clock across the lost blocks: 10 scans of 12000 ticks per block.
  const std::uint32_t sequence = SimCard::get16(first.out, 0);
  const std::uint32_t tail = SimCard::get32(first.out, a.geometry.block_bytes());
  EXPECT_EQ(tail % 120000, 0u);
  EXPECT_EQ(tail / 120000 % 65536, sequence + 1u);
}

TEST(Acquisition, SlowReaderLosesBlocks) {
  Acquiring a("model=7 pace=real buffers=2 read_delay=100");
  Start s;
  s.scans = 5;  // 5 ms blocks, 100 ms reads
  ASSERT_TRUE(a.start(s));
  std::uint32_t previous = 0;
  bool gap = false;
  for (int i = 0; i < 20 && !gap; ++i) {
    ASSERT_TRUE(a.await_ready(1));
    Reply block = a.read();
    ASSERT_TRUE(block.ok);
    const std::uint32_t sequence = SimCard::get16(block.out, 0);
    gap = i > 0 && sequence != previous + 1;
    previous = sequence;
  }
  EXPECT_TRUE(gap);
}

TEST(Acquisition, ReadsTakeOldestNewestAndRefuseWhenNoneIsReady) {
  Acquiring a("model=7 pace=none buffers=8");
  ASSERT_TRUE(a.start({}));
  ASSERT_TRUE(a.await_ready(8));
  ASSERT_TRUE(a.card.request(IOCTL_STOP_ACQUISITION, {}, 0).ok);
  ASSERT_EQ(a.ready(), 8u);  // stopped: the ring keeps its blocks

  Reply too_small = a.card.request(IOCTL_READ_BLOCK, {}, a.geometry.block_bytes() - 1);
  EXPECT_FALSE(too_small.ok);
  EXPECT_EQ(a.card.last_error(), SIM_ERR_OUTPUT_TOO_SMALL);
  EXPECT_EQ(a.ready(), 8u);

  Reply oldest = a.card.request(IOCTL_READ_BLOCK, {}, a.geometry.block_bytes() + 3);
  ASSERT_TRUE(oldest.ok);
  for (std::uint32_t i = a.geometry.block_bytes(); i < oldest.out.size(); ++i) {
    EXPECT_EQ(oldest.out[i], 0) << i;
  }
  EXPECT_EQ(a.ready(), 7u);
  Reply newest = a.read(IOCTL_READ_RECENT_BLOCK);
  ASSERT_TRUE(newest.ok);
  EXPECT_EQ(SimCard::get16(newest.out, 0), (SimCard::get16(oldest.out, 0) + 7) % 65536);
  EXPECT_EQ(a.ready(), 0u);

  for (std::uint32_t code : {IOCTL_READ_BLOCK, IOCTL_READ_RECENT_BLOCK, IOCTL_READ_SNAPSHOT}) {
    Reply none = a.card.request(code, {}, a.geometry.block_bytes() + 4);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.out, Bytes(a.geometry.block_bytes() + 4, kUntouched));
    EXPECT_EQ(a.card.last_error(), SIM_ERR_NO_BLOCK_READY);
  }
}

TEST(Acquisition, SnapshotIsOneBlockWithTheClockTickAsTail) {
  const platform::Handle event = platform::event_create();
  ASSERT_NE(event, platform::kNullHandle);
  Acquiring a("model=7 pace=fast:20");
  Start s;
  s.snapshot = true;
  s.event = platform::event_driver_id(event);
  ASSERT_TRUE(a.start(s));
  ASSERT_TRUE(wait_event(event));
  EXPECT_EQ(a.ready(), 1u);
  Reply snap = a.snapshot(s.block_bytes() + 4);
  ASSERT_TRUE(snap.ok);
  EXPECT_EQ(SimCard::get16(snap.out, 0), 0u);
  EXPECT_EQ(SimCard::get32(snap.out, s.block_bytes()), 10u * 12000u);  // 10 scans of 1 ms
  EXPECT_EQ(a.ready(), 0u);
  platform::event_close(event);
}

TEST(Acquisition, SnapshotReadFitsTheOutputAndEndsWithTheTail) {
  Acquiring a("model=7 pace=none ch0=dc:0:0:7 ch1=dc:0:0:9");
  Start s;
  s.snapshot = true;
  ASSERT_TRUE(a.start(s));
  ASSERT_TRUE(a.await_ready(1));
  Reply smaller = a.snapshot(2 + 2 * 3 * 2 + 4);  // three scans asked of ten
  ASSERT_TRUE(smaller.ok);
  EXPECT_EQ(smaller.out, (Bytes{0, 0, 7, 0, 9, 0, 7, 0, 9, 0, 7, 0, 9, 0, 0xC0, 0xD4, 0x01, 0}));
  EXPECT_FALSE(a.snapshot(5).ok);  // nothing ready any more
  EXPECT_EQ(a.card.last_error(), SIM_ERR_NO_BLOCK_READY);
}

TEST(Acquisition, SnapshotTailsGiveTheChannelRateOfEveryModel) {
  const struct {
    int model;
    std::int32_t rate;
    std::uint16_t channels;
    double channel_hz;
  } cases[] = {
      {0, 1000, 4, 250},          {0, 3000, 16, 187.0003584}, {0, -10, 4, 0.025},
      {2, 7000, 4, 1750.036459},  {7, 1234, 4, 1234.186979},  {7, -60, 1, 1.0 / 60},
      {8, 44100, 8, 5514.705882}, {8, 1000, 32, 31.25},       {3, 2999, 1, 3000},
  };
  for (const auto& c : cases) {
    Acquiring a("pace=none model=" + std::to_string(c.model));
    Start s;
    s.scans = 5;
    s.channels = c.channels;
    s.snapshot = true;
    const auto pattern = static_cast<std::uint32_t>(c.rate);
    s.rate = c.model == 0 || c.model == 2 ? pattern / c.channels : pattern;
    ASSERT_TRUE(a.start(s));
    ASSERT_TRUE(a.await_ready(1));
    Reply snap = a.snapshot(s.block_bytes() + 4);
    ASSERT_TRUE(snap.ok);
    const double ticks_per_scan = SimCard::get32(snap.out, s.block_bytes()) / 5.0;
    EXPECT_NEAR(12000000.0 / ticks_per_scan / c.channel_hz, 1.0, 1e-8)
        << "model " << c.model << " rate " << c.rate << " channels " << c.channels;
  }
}

TEST(Acquisition, ReadyEventIsSignalledOncePerBlock) {
  // Three snapshots of 10 ms each, one after the other: every wake-up finds its block ready
  // (it is in the ring before the signal), and a second signal for the same block would
  // let the next wait return before the next block exists.
  const platform::Handle event = platform::event_create();
  ASSERT_NE(event, platform::kNullHandle);
  Acquiring a("model=7 pace=real");
  Start s;
  s.snapshot = true;
  s.event = platform::event_driver_id(event);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(a.start(s));
    ASSERT_TRUE(wait_event(event));
    EXPECT_EQ(a.ready(), 1u) << round;
    EXPECT_TRUE(a.snapshot(s.block_bytes() + 4).ok);
  }
  platform::event_close(event);
}

TEST(Acquisition, ReaderWaitingForTheEventGetsEveryBlock) {
  const platform::Handle event = platform::event_create();
  ASSERT_NE(event, platform::kNullHandle);
  Acquiring a("model=7 pace=fast:10 buffers=4096");
  Start s;
  s.event = platform::event_driver_id(event);
  ASSERT_TRUE(a.start(s));
  std::uint32_t blocks = 0;
  while (blocks < 20) {
    ASSERT_TRUE(wait_event(event));
    for (std::uint32_t ready = a.ready(); ready > 0; --ready) {
      Reply block = a.read();
      ASSERT_TRUE(block.ok);
      EXPECT_EQ(SimCard::get16(block.out, 0), blocks++);
    }
  }
  ASSERT_TRUE(a.card.request(IOCTL_STOP_ACQUISITION, {}, 0).ok);
  platform::event_close(event);
}

TEST(Acquisition, NewStartEndsTheRunningOneAndStartsAfresh) {
  Acquiring a("model=7 pace=fast:1000 buffers=4");
  ASSERT_TRUE(a.start({}));
  ASSERT_TRUE(a.await_ready(4));
  Start slow;  // 1000 s per block even at this pace: none will come during the test
  slow.rate = static_cast<std::uint32_t>(-100);
  slow.channels = 3;
  ASSERT_TRUE(a.start(slow));
  EXPECT_EQ(a.ready(), 0u);
  EXPECT_FALSE(a.start(Start{0, 1000, 1, 0, false}));  // refused: the slow one goes on
  Start quick;  // one block, so that it is the only one produced
  quick.channels = 3;
  quick.snapshot = true;
  ASSERT_TRUE(a.start(quick));
  ASSERT_TRUE(a.await_ready(1));
  Reply block = a.read();
  ASSERT_TRUE(block.ok);
  EXPECT_EQ(SimCard::get16(block.out, 0), 0u);
}

TEST(Acquisition, StopAndCloseEndARunningAcquisition) {
  for (const char* pace : {"pace=none", "pace=real"}) {
    Acquiring a(std::string("model=7 buffers=2 ") + pace);
    Start s;
    s.rate = static_cast<std::uint32_t>(-100);  // never completes a block under real pace
    ASSERT_TRUE(a.start(s));
    ASSERT_TRUE(a.card.request(IOCTL_STOP_ACQUISITION, {}, 0).ok);
    ASSERT_TRUE(a.card.request(IOCTL_STOP_ACQUISITION, {}, 0).ok);  // stopping twice is fine
    ASSERT_TRUE(a.start(s));
    a.card.close();  // joins the card's thread
    EXPECT_FALSE(a.card.is_open());
  }
}

TEST(Acquisition, CloseWhileAReadIsDelayed) {
  Acquiring a("model=7 pace=none read_delay=200");
  ASSERT_TRUE(a.start({}));
  ASSERT_TRUE(a.await_ready(1));
  const platform::Handle handle = a.card.handle();
  const std::uint32_t size = a.geometry.block_bytes();
  auto reader = std::async(std::launch::async, [handle, size] {
    Bytes out(size);
    return transport::device_control(handle, IOCTL_READ_BLOCK, nullptr, 0, out.data(), size);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  a.card.close();  // the session ends once a read in progress has returned
  EXPECT_EQ(reader.wait_for(kBound), std::future_status::ready);
  reader.get();  // served or, if it came after the close, refused: either way it returned
}

}  // namespace
}  // namespace quenda::sim::test
