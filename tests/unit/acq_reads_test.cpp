// SPDX-License-Identifier: MIT
// QueryBuf, ADResult, ADResultRecent and GetSnapshot through the scripted driver: what is
// asked of the driver, the conversion after a read, the tail, and the failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "acq_support.h"

namespace quenda::test {
namespace {

// A block of little-endian words.
Bytes words(std::initializer_list<std::uint16_t> values) {
  Bytes out;
  for (std::uint16_t v : values) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

// Offset 2000 and gain 2100 turn raw 1000 into 977 and raw 5000 into 4095.
constexpr int kOffset = 2000;
constexpr int kGain = 2100;

TEST(ReadsBeforeInitial, FailWithoutSendingOrTouchingTheBuffer) {
  LoadedLibrary lib;
  lib.driver().clear_requests();
  Bytes buffer(64, 0xEE);
  std::uint32_t tail = 0x11111111;
  set_error(99);
  EXPECT_EQ(QueryBuf(), 0u);
  EXPECT_EQ(GetLastADError(), ERR_NOT_INITIALIZED);
  set_error(99);
  EXPECT_EQ(ADResult(buffer.data()), 0u);
  EXPECT_EQ(GetLastADError(), ERR_NOT_INITIALIZED);
  set_error(99);
  EXPECT_EQ(ADResultRecent(buffer.data()), 0u);
  EXPECT_EQ(GetLastADError(), ERR_NOT_INITIALIZED);
  set_error(99);
  EXPECT_EQ(GetSnapshot(buffer.data(), 3, &tail), 0u);
  EXPECT_EQ(GetLastADError(), ERR_NOT_INITIALIZED);
  EXPECT_TRUE(lib.driver().requests().empty());
  EXPECT_EQ(buffer, Bytes(64, 0xEE));
  EXPECT_EQ(tail, 0x11111111u);
}

TEST(QueryBufCount, ReturnsTheDriversWordOrZeroWithTheReason) {
  InitializedLibrary lib;
  lib.driver().script(IOCTL_QUERY_BUFFER, Answer::ok(bytes({0x03, 0x01})));
  lib.driver().script(IOCTL_QUERY_BUFFER, Answer::ok(bytes({0, 0})));
  lib.driver().script(IOCTL_QUERY_BUFFER, Answer::refuse(4242));
  set_error(99);
  EXPECT_EQ(QueryBuf(), 0x0103u);
  EXPECT_EQ(GetLastADError(), ERR_NONE);
  set_error(99);
  EXPECT_EQ(QueryBuf(), 0u);
  EXPECT_EQ(GetLastADError(), ERR_NONE);
  EXPECT_EQ(QueryBuf(), 0u);
  EXPECT_EQ(GetLastADError(), 4242);
  auto queries = lib.driver().requests(IOCTL_QUERY_BUFFER);
  ASSERT_EQ(queries.size(), 3u);
  EXPECT_TRUE(queries[0].in.empty());
  EXPECT_EQ(queries[0].out_size, 2u);
}

TEST(ADResultRead, AsksForTransferBytesAndConvertsInPlace) {
  InitializedLibrary lib(0, kOffset, kGain);
  ASSERT_EQ(StartIntr(1, 5, 0, 2, 1000, 0, 1), 22u);
  lib.driver().script(
      IOCTL_READ_BLOCK,
      Answer::ok(words({0xBEEF, 1000, 5000, 40, 0, 1000, 65535, 1000, 1000, 1000, 1000})));
  lib.driver().clear_requests();
  Bytes buffer(26, 0xEE);
  EXPECT_EQ(ADResult(buffer.data()), 1u);
  EXPECT_EQ(GetLastADError(), ERR_NONE);
  auto sent = lib.driver().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, IOCTL_READ_BLOCK);
  EXPECT_TRUE(sent[0].in.empty());
  EXPECT_EQ(sent[0].out_size, 22u);
  Bytes expected = words({0xBEEF, 977, 4095, 0, 0, 977, 4095, 977, 977, 977, 977});
  expected.insert(expected.end(), 4, 0xEE);
  EXPECT_EQ(buffer, expected);
}

TEST(ADResultRead, IsRawWithoutAMPGainAfterStopAndWhenRefused) {
  const Bytes block = words({7, 1000, 5000, 40, 0, 1000});
  struct Case {
    const char* what;
    std::uint32_t amp_gain;
    bool stop_first;
    bool refuse;
  };
  const Case cases[] = {
      {"AMPGain 0", 0, false, false},
      {"after StopIntr", 1, true, false},
      {"refused read", 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitializedLibrary lib(0, kOffset, kGain);
    ASSERT_EQ(StartIntr(1, 5, 0, 1, 1000, 0, c.amp_gain), 12u);
    if (c.stop_first) {
      ASSERT_EQ(StopIntr(), 1u);
    }
    lib.driver().script(IOCTL_READ_BLOCK, c.refuse ? Answer::refuse(9) : Answer::ok(block));
    Bytes buffer = c.refuse ? block : Bytes(12, 0xEE);
    EXPECT_EQ(ADResult(buffer.data()), c.refuse ? 0u : 1u);
    EXPECT_EQ(GetLastADError(), c.refuse ? 9 : ERR_NONE);
    EXPECT_EQ(buffer, block);
  }
}

TEST(ADResultRead, BeforeAnyStartAsksForNothing) {
  InitializedLibrary lib;
  Bytes buffer(4, 0xEE);
  EXPECT_EQ(ADResult(buffer.data()), 1u);
  auto sent = lib.driver().requests(IOCTL_READ_BLOCK);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].out_size, 0u);
  EXPECT_EQ(buffer, Bytes(4, 0xEE));
}

TEST(ADResultRecentRead, NeedsAReadyBlockAndReportsNoNewBlockOtherwise) {
  struct Case {
    const char* what;
    Answer query;
  };
  const Case cases[] = {
      {"nothing ready", Answer::ok(bytes({0, 0}))},
      {"query refused", Answer::refuse(4444)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitializedLibrary lib(0, kOffset, kGain);
    ASSERT_EQ(StartIntr(1, 5, 0, 1, 1000, 0, 1), 12u);
    lib.driver().script(IOCTL_QUERY_BUFFER, c.query);
    lib.driver().clear_requests();
    Bytes buffer(12, 0xEE);
    EXPECT_EQ(ADResultRecent(buffer.data()), 0u);
    EXPECT_EQ(GetLastADError(), ERR_NO_NEW_BLOCK);
    EXPECT_TRUE(lib.driver().requests(IOCTL_READ_RECENT_BLOCK).empty());
    EXPECT_EQ(buffer, Bytes(12, 0xEE));
  }
}

TEST(ADResultRecentRead, ReadsTheNewestBlockOnceOneIsReady) {
  InitializedLibrary lib(0, kOffset, kGain);
  ASSERT_EQ(StartIntr(1, 5, 0, 1, 1000, 0, 1), 12u);
  lib.driver().script(IOCTL_QUERY_BUFFER, Answer::ok(bytes({2, 0})));
  lib.driver().script(IOCTL_READ_RECENT_BLOCK, Answer::ok(words({3, 1000, 1000, 40, 5000, 0})));
  lib.driver().clear_requests();
  Bytes buffer(12, 0xEE);
  EXPECT_EQ(ADResultRecent(buffer.data()), 1u);
  EXPECT_EQ(GetLastADError(), ERR_NONE);
  auto sent = lib.driver().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].code, IOCTL_QUERY_BUFFER);
  EXPECT_EQ(sent[1].code, IOCTL_READ_RECENT_BLOCK);
  EXPECT_EQ(sent[1].out_size, 12u);
  EXPECT_EQ(buffer, words({3, 977, 977, 0, 4095, 0}));
}

TEST(Snapshot, AsksForItsOwnScansConvertsAndTakesTheTailAfterTheSamples) {
  InitializedLibrary lib(0, kOffset, kGain);
  ASSERT_EQ(StartSnapshot(1, 5, 0, 2, 1000, 0, 1, 0), 22u);
  // scans 3 with 2 channels: 18 bytes, words 1 to 6 converted, the tail at bytes 14 to 17.
  lib.driver().script(
      IOCTL_READ_SNAPSHOT,
      Answer::ok(words({0x0102, 1000, 1000, 5000, 40, 1000, 1000, 0x5678, 0x1234})));
  Bytes buffer(20, 0xEE);
  std::uint32_t tail = 0;
  EXPECT_EQ(GetSnapshot(buffer.data(), 3, &tail), 1u);
  EXPECT_EQ(GetLastADError(), ERR_NONE);
  auto sent = lib.driver().requests(IOCTL_READ_SNAPSHOT);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].in.empty());
  EXPECT_EQ(sent[0].out_size, 18u);
  Bytes expected = words({0x0102, 977, 977, 4095, 0, 977, 977, 0x5678, 0x1234});
  expected.insert(expected.end(), 2, 0xEE);
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(tail, 0x12345678u);
}

TEST(Snapshot, OfZeroScansAsksForSixBytesAndTakesTheTailAtByte2) {
  InitializedLibrary lib;
  ASSERT_EQ(StartSnapshot(1, 5, 0, 4, 1000, 0, 1, 0), 42u);
  lib.driver().script(IOCTL_READ_SNAPSHOT, Answer::ok(words({0xAAAA, 0xCCDD, 0xEEFF})));
  Bytes buffer(6, 0);
  std::uint32_t tail = 0;
  EXPECT_EQ(GetSnapshot(buffer.data(), 0, &tail), 1u);
  EXPECT_EQ(lib.driver().requests(IOCTL_READ_SNAPSHOT)[0].out_size, 6u);
  EXPECT_EQ(tail, 0xEEFFCCDDu);
  EXPECT_EQ(buffer, words({0xAAAA, 0xCCDD, 0xEEFF}));
}

TEST(Snapshot, RefusedLeavesTheTailAndTooLargeSendsNothing) {
  InitializedLibrary lib;
  ASSERT_EQ(StartSnapshot(1, 5, 0, 65535, 1000, 0, 1, 0), 655352u);
  lib.driver().script(IOCTL_READ_SNAPSHOT, Answer::refuse(12345));
  Bytes buffer(16, 0);
  std::uint32_t tail = 0xABCDEF01;
  EXPECT_EQ(GetSnapshot(buffer.data(), 1, &tail), 0u);
  EXPECT_EQ(GetLastADError(), 12345);
  EXPECT_EQ(tail, 0xABCDEF01u);

  lib.driver().clear_requests();
  for (std::uint32_t scans : {65536u, 40000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(scans);
    EXPECT_EQ(GetSnapshot(buffer.data(), scans, &tail), 0u);
    EXPECT_EQ(GetLastADError(), ERR_BLOCK_TOO_LARGE);
  }
  EXPECT_TRUE(lib.driver().requests().empty());
  EXPECT_EQ(tail, 0xABCDEF01u);
}

TEST(Snapshot, BeforeAnyStartAsksForSixBytesWhateverItsScans) {
  InitializedLibrary lib;
  Bytes buffer(6, 0);
  std::uint32_t tail = 0;
  EXPECT_EQ(GetSnapshot(buffer.data(), 1000, &tail), 1u);
  EXPECT_EQ(lib.driver().requests(IOCTL_READ_SNAPSHOT)[0].out_size, 6u);
}

}  // namespace
}  // namespace quenda::test
