// SPDX-License-Identifier: MIT
// Event-driven acquisition through libquenda.so and the simulated card: messages on a
// socket, blocks read on each message, calibrated and raw samples, sequence numbers with and
// without gaps, the newest block, stop and unload.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "e2e/quenda_so.h"
#include "support/socket_window.h"

namespace quenda::e2e {
namespace {

using test::Window;

constexpr std::uint32_t kMessage = 0x8001;

// Constant signals that the conversion with offset 2000 and gain 2100 turns into known codes:
// 1000 -> 977, 40 -> 0, 4000 -> 4053.
const std::string kSignals = "cal=2000:2100,ch0=dc:0:0:1000,ch1=dc:0:0:40,ch2=dc:0:0:4000,";

struct Block {
  std::uint16_t header = 0;
  std::vector<std::uint16_t> samples;
};

Block decode(const std::vector<std::uint8_t>& bytes) {
  Block b;
  b.header = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    b.samples.push_back(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  return b;
}

// Starts, then reads blocks on every message until count blocks were read (or a message
// did not come); optionally takes extra_ms after each message before reading.
std::vector<Block> read_on_messages(const QuendaSo& so, Window& window, std::size_t count,
                                    std::uint32_t transfer_bytes) {
  std::vector<Block> blocks;
  std::vector<std::uint8_t> buffer(transfer_bytes);
  while (blocks.size() < count) {
    quenda_notify_record record{};
    if (!window.receive(record)) {
      ADD_FAILURE() << "no message after " << blocks.size() << " blocks";
      break;
    }
    EXPECT_EQ(record.message, kMessage);
    EXPECT_EQ(record.wParam, 42u);
    while (blocks.size() < count && so->QueryBuf() > 0) {
      if (so->ADResult(buffer.data()) != 1) {
        ADD_FAILURE() << "ADResult failed with " << so->GetLastADError();
        return blocks;
      }
      blocks.push_back(decode(buffer));
    }
  }
  return blocks;
}

TEST(AcquisitionStream, ReaderThatKeepsUpSeesEveryBlockCalibratedOrRaw) {
  struct Case {
    const char* what;
    const char* model;
    std::uint32_t amp_gain;
    std::vector<std::uint16_t> scan;  // the samples of each scan
  };
  const Case cases[] = {
      {"model 0, calibrated", "model=0,", 1, {977, 0, 4053}},
      {"model 0, raw", "model=0,", 0, {1000, 40, 4000}},
      {"model 7, calibrated from position 7", "model=7,", 1, {1000, 40, 4000}},
      {"model 3, never calibrated", "model=3,", 1, {1000, 40, 4000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window window;
    QuendaSo so(std::string(c.model) + kSignals + "pace=fast:3,buffers=4096");
    ASSERT_TRUE(so.ok()) << so.error();
    ASSERT_EQ(so->Initial(0, 0, 0, 0), 1u);
    ASSERT_EQ(so->RegisterNotify(2, window.window(), kMessage, 42, -1), 1u);
    // 100 scans of 3 channels at 10000 scans/s (30000 for model 7): 100 blocks/s (300),
    // three times faster here; the ring holds more than 4 s of them.
    const std::uint32_t bytes = so->StartIntr(1, 100, 0, 3, 30000, 0, c.amp_gain);
    ASSERT_EQ(bytes, 602u) << so->GetLastADError();
    const auto blocks = read_on_messages(so, window, 200, bytes);
    ASSERT_EQ(blocks.size(), 200u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      ASSERT_EQ(blocks[i].header, i) << "a block was lost";
      ASSERT_EQ(blocks[i].samples.size(), 300u);
      for (std::size_t k = 0; k < 100; ++k) {
        for (std::size_t p = 0; p < 3; ++p) {
          ASSERT_EQ(blocks[i].samples[3 * k + p], c.scan[p]) << "block " << i << " scan " << k;
        }
      }
    }
    EXPECT_EQ(so->StopIntr(), 1u);
    EXPECT_TRUE(so.unload()) << so.error();
  }
}

TEST(AcquisitionStream, Model8CalibratesFromPosition5) {
  Window window;
  QuendaSo so(
      "model=8,cal=2000:2100,ch5=dc:0:0:1000,ch6=dc:0:0:4000,ch4=dc:0:0:1000,"
      "pace=fast:10");
  ASSERT_TRUE(so.ok()) << so.error();
  ASSERT_EQ(so->Initial(0, 0, 0, 0), 1u);
  ASSERT_EQ(so->RegisterNotify(0, window.window(), kMessage, 42, 0), 1u);
  const std::uint32_t bytes = so->StartIntr(1, 10, 0, 7, 1000, 0, 1);
  ASSERT_EQ(bytes, 142u);
  const auto blocks = read_on_messages(so, window, 3, bytes);
  ASSERT_EQ(blocks.size(), 3u);
  for (const Block& b : blocks) {
    for (std::size_t k = 0; k < 10; ++k) {
      EXPECT_EQ(b.samples[7 * k + 4], 1000u);
      EXPECT_EQ(b.samples[7 * k + 5], 977u);
      EXPECT_EQ(b.samples[7 * k + 6], 4053u);
    }
  }
}

TEST(AcquisitionStream, SlowReaderSeesGapsInTheSequenceNumbers) {
  Window window;
  QuendaSo so("pace=fast:100,buffers=2,read_delay=10");
  ASSERT_TRUE(so.ok()) << so.error();
  ASSERT_EQ(so->Initial(0, 0, 0, 0), 1u);
  ASSERT_EQ(so->RegisterNotify(0, window.window(), kMessage, 42, 0), 1u);
  // 100 blocks/s at real pace, 10000 here; each read takes 10 ms.
  const std::uint32_t bytes = so->StartIntr(1, 100, 0, 1, 10000, 0, 0);
  ASSERT_EQ(bytes, 202u);
  const auto blocks = read_on_messages(so, window, 10, bytes);
  ASSERT_EQ(blocks.size(), 10u);
  int gaps = 0;
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    const auto step = static_cast<std::uint16_t>(blocks[i].header - blocks[i - 1].header);
    EXPECT_GE(step, 1u) << "sequence numbers only grow";
    if (step > 1) ++gaps;
  }
  EXPECT_GT(gaps, 0);
  EXPECT_EQ(so->StopIntr(), 1u);
}

TEST(AcquisitionStream, RecentReadTakesTheNewestBlockAndDropsTheOlder) {
  QuendaSo so("pace=fast:10,buffers=64");
  ASSERT_TRUE(so.ok()) << so.error();
  ASSERT_EQ(so->Initial(0, 0, 0, 0), 1u);
  std::vector<std::uint8_t> buffer(202);
  // Before a start nothing is ready.
  EXPECT_EQ(so->ADResultRecent(buffer.data()), 0u);
  EXPECT_EQ(so->GetLastADError(), ERR_NO_NEW_BLOCK);
  ASSERT_EQ(so->StartIntr(1, 100, 0, 1, 10000, 0, 0), 202u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (so->QueryBuf() < 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(so->StopIntr(), 1u);
  const std::uint16_t ready = so->QueryBuf();
  ASSERT_GE(ready, 5u);
  ASSERT_EQ(so->ADResultRecent(buffer.data()), 1u);
  EXPECT_EQ(decode(buffer).header, ready - 1);
  EXPECT_EQ(so->QueryBuf(), 0u);
  EXPECT_EQ(so->ADResultRecent(buffer.data()), 0u);
  EXPECT_EQ(so->GetLastADError(), ERR_NO_NEW_BLOCK);
}

TEST(AcquisitionStream, UnloadEndsTheNotificationThreadAlsoWhenTheStopIsRefused) {
  Window window;
  QuendaSo so("pace=fast:10,refuse=0x222018:4321");
  ASSERT_TRUE(so.ok()) << so.error();
  ASSERT_EQ(so->Initial(0, 0, 0, 0), 1u);
  ASSERT_EQ(so->RegisterNotify(0, window.window(), kMessage, 42, 0), 1u);
  ASSERT_EQ(so->StartIntr(1, 100, 0, 1, 10000, 0, 0), 202u);
  quenda_notify_record record{};
  ASSERT_TRUE(window.receive(record));
  EXPECT_EQ(so->StopIntr(), 0u);
  EXPECT_EQ(so->GetLastADError(), 4321);
  ASSERT_TRUE(window.receive(record)) << "a refused stop leaves the messages coming";
  EXPECT_TRUE(so.unload()) << so.error();
  // Once the library has left the process, nothing posts any more.
  window.drain();
  EXPECT_FALSE(window.receive(record, 200));
}

}  // namespace
}  // namespace quenda::e2e
