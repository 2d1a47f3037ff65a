// SPDX-License-Identifier: MIT
// A start that the driver refuses while an earlier one runs: the acquisition carries on, and
// the block reads that follow keep to the geometry and the calibration switch of the last
// start that the driver accepted, into buffers sized from that start's result.
#include <gtest/gtest.h>

#include <cstdint>

#include "acq_support.h"

namespace quenda::test {
namespace {

constexpr int kOffset = 2000;  // with kGain: raw 1000 becomes 977
constexpr int kGain = 2100;
constexpr std::uint8_t kUntouched = 0xEE;

struct StartArgs {
  bool snapshot;
  std::uint32_t scans;
  std::uint32_t channels;
  std::uint32_t amp_gain;
};

std::uint32_t start(const StartArgs& a) {
  return a.snapshot ? StartSnapshot(1, a.scans, 0, a.channels, 1000, 0, a.amp_gain, 0)
                    : StartIntr(1, a.scans, 0, a.channels, 1000, 0, a.amp_gain);
}

// A block of header 0x1234 and count raw samples of 1000.
Bytes raw_block(std::size_t samples) {
  Bytes out = {0x34, 0x12};
  for (std::size_t i = 0; i < samples; ++i) {
    out.push_back(1000 & 0xFF);
    out.push_back(1000 >> 8);
  }
  return out;
}

// The sample words of buffer[0, bytes) between the header and a tail of tail_bytes are all
// value, and every byte from bytes on is still kUntouched.
void expect_block(const Bytes& buffer, std::size_t bytes, std::uint16_t value,
                  std::size_t tail_bytes = 0) {
  for (std::size_t at = 2; at + 1 < bytes - tail_bytes; at += 2) {
    ASSERT_EQ(get_u16(buffer.data() + at), value) << "sample at byte " << at;
  }
  for (std::size_t at = bytes; at < buffer.size(); ++at) {
    ASSERT_EQ(buffer[at], kUntouched) << "byte " << at << " lies past the block read";
  }
}

TEST(RestartRefused, ReadsKeepTheLastAcceptedGeometryAndCalibrationSwitch) {
  struct Case {
    const char* what;
    StartArgs accepted;
    StartArgs refused;
  };
  const Case cases[] = {
      {"larger restart, both calibrated", {false, 6, 2, 1}, {false, 300, 7, 1}},
      {"raw acquisition, calibrated restart", {false, 6, 2, 0}, {false, 300, 7, 1}},
      {"calibrated acquisition, raw restart", {false, 6, 2, 1}, {false, 300, 7, 0}},
      {"snapshot, then a refused event-driven start", {true, 6, 2, 1}, {false, 300, 7, 1}},
      {"event-driven, then a refused snapshot", {false, 6, 2, 1}, {true, 300, 7, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitializedLibrary lib(0, kOffset, kGain);
    const std::uint32_t block_bytes = start(c.accepted);
    ASSERT_EQ(block_bytes, 2 * c.accepted.scans * c.accepted.channels + 2);
    const std::uint32_t running = state().NotifyRunning.load();
    lib.driver().script(IOCTL_START_ACQUISITION, Answer::refuse(4103));

    EXPECT_EQ(start(c.refused), 0u);
    EXPECT_EQ(GetLastADError(), 4103);
    EXPECT_EQ(state().NotifyRunning.load(), running);
    const std::uint16_t expected = c.accepted.amp_gain != 0 ? 977 : 1000;
    const std::size_t samples = c.accepted.scans * c.accepted.channels;
    // The buffer is larger than the application's, so that a read past the accepted block
    // shows as changed bytes instead of a corrupted heap.
    const std::size_t refused_bytes = 2 * c.refused.scans * c.refused.channels + 6;

    lib.driver().script(IOCTL_READ_BLOCK, Answer::ok(raw_block(samples)));
    lib.driver().script(IOCTL_QUERY_BUFFER, Answer::ok(bytes({1, 0})));
    lib.driver().script(IOCTL_READ_RECENT_BLOCK, Answer::ok(raw_block(samples)));
    for (bool recent : {false, true}) {
      SCOPED_TRACE(recent ? "ADResultRecent" : "ADResult");
      Bytes buffer(refused_bytes, kUntouched);
      lib.driver().clear_requests();
      ASSERT_EQ(recent ? ADResultRecent(buffer.data()) : ADResult(buffer.data()), 1u);
      const auto reads = lib.driver().requests(recent ? IOCTL_READ_RECENT_BLOCK : IOCTL_READ_BLOCK);
      ASSERT_EQ(reads.size(), 1u);
      EXPECT_EQ(reads[0].out_size, block_bytes);
      expect_block(buffer, block_bytes, expected);
    }

    // A snapshot read takes its scans from its caller, here other than the accepted start's,
    // and its channels from the accepted start.
    const std::uint32_t snapshot_scans = c.accepted.scans + 3;
    const std::size_t snapshot_samples = snapshot_scans * c.accepted.channels;
    const auto snapshot_bytes = static_cast<std::uint32_t>(2 * snapshot_samples + 2 + 4);
    Bytes snapshot = raw_block(snapshot_samples);
    snapshot.insert(snapshot.end(), {0x78, 0x56, 0x34, 0x12});
    lib.driver().script(IOCTL_READ_SNAPSHOT, Answer::ok(snapshot));
    lib.driver().clear_requests();
    Bytes buffer(refused_bytes, kUntouched);
    std::uint32_t tail = 0;
    ASSERT_EQ(GetSnapshot(buffer.data(), snapshot_scans, &tail), 1u);
    const auto reads = lib.driver().requests(IOCTL_READ_SNAPSHOT);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].out_size, snapshot_bytes);
    EXPECT_EQ(tail, 0x12345678u);
    expect_block(buffer, snapshot_bytes, expected, 4);
  }
}

TEST(RestartRefused, WithNoStartAcceptedYetTheReadsAskForNothing) {
  InitializedLibrary lib(0, kOffset, kGain);
  lib.driver().script(IOCTL_START_ACQUISITION, Answer::refuse(4103));
  EXPECT_EQ(StartIntr(1, 300, 0, 7, 1000, 0, 1), 0u);
  EXPECT_EQ(state().TransferBytes, 0u);
  EXPECT_EQ(state().BlockScans, 0u);
  EXPECT_EQ(state().BlockChannels, 0u);
  EXPECT_EQ(state().CalibrateEnabled.load(), 0u);

  lib.driver().always(IOCTL_READ_BLOCK, Answer::ok(raw_block(4)));
  Bytes buffer(16, kUntouched);
  lib.driver().clear_requests();
  EXPECT_EQ(ADResult(buffer.data()), 1u);
  const auto reads = lib.driver().requests(IOCTL_READ_BLOCK);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].out_size, 0u);
  EXPECT_EQ(buffer, Bytes(16, kUntouched));
}

}  // namespace
}  // namespace quenda::test
