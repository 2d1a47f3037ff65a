// SPDX-License-Identifier: MIT
// StartIntr, StartSnapshot and StopIntr through the scripted driver: the StartRequest bytes,
// the Rate field, the checks and their order, the geometry, and the stop.
#include <gtest/gtest.h>

#include <cstdint>

#include "acq_support.h"

namespace quenda::test {
namespace {

using StartFunction = std::uint32_t (*)(std::uint32_t p1, std::uint32_t scans, std::uint32_t p3,
                                        std::uint32_t channels, std::int32_t rate, std::uint32_t p6,
                                        std::uint32_t amp_gain);

std::uint32_t start_snapshot_p8_0(std::uint32_t p1, std::uint32_t scans, std::uint32_t p3,
                                  std::uint32_t channels, std::int32_t rate, std::uint32_t p6,
                                  std::uint32_t amp_gain) {
  return StartSnapshot(p1, scans, p3, channels, rate, p6, amp_gain, 0);
}

struct StartKind {
  const char* name;
  StartFunction start;
};
const StartKind kStarts[] = {{"StartIntr", StartIntr}, {"StartSnapshot", start_snapshot_p8_0}};

TEST(StartRequest, CarriesEveryFieldForEachModel) {
  for (int model : {0, 2, 7, 8, 5}) {
    for (bool snapshot : {false, true}) {
      SCOPED_TRACE(testing::Message() << "model " << model << (snapshot ? " snapshot" : " intr"));
      InitializedLibrary lib(model);
      const std::uint32_t result =
          snapshot ? StartSnapshot(0x10005, 1000, 0xABCD1234, 0x10008, 100000, 0xDEADBEEF, 0x10003,
                                   0xCAFEF00D)
                   : StartIntr(0x10005, 1000, 0xABCD1234, 0x10008, 100000, 0xDEADBEEF, 0x10003);
      EXPECT_EQ(result, 2u * 1000 * 8 + 2);
      EXPECT_EQ(GetLastADError(), ERR_NONE);
      auto starts = lib.driver().requests(IOCTL_START_ACQUISITION);
      ASSERT_EQ(starts.size(), 1u);
      EXPECT_EQ(starts[0].out_size, 0u);
      const SentStart sent = decode_start(starts[0].in);
      EXPECT_EQ(sent.scans, 1000u);
      EXPECT_EQ(sent.rate, model == 0 || model == 2 ? 12500u : 100000u);
      EXPECT_EQ(sent.p6, 0xDEADBEEFu);
      EXPECT_EQ(sent.p8, snapshot ? 0xCAFEF00Du : 0u);
      EXPECT_EQ(sent.event, platform::event_driver_id(state().ReadyEvent.load()));
      EXPECT_NE(sent.event, 0u);
      EXPECT_EQ(sent.amp_gain, 3u);
      EXPECT_EQ(sent.p1, snapshot ? 1u : 5u);
      EXPECT_EQ(sent.p3, 0x1234u);
      EXPECT_EQ(sent.channels, 8u);
      EXPECT_EQ(sent.snapshot, snapshot ? 1u : 0u);
      EXPECT_EQ(sent.reserved, 0u);
    }
  }
}

TEST(StartRequest, RateFieldDividesUnsignedForModels0And2Only) {
  struct Case {
    int model;
    std::int32_t rate;
    std::uint32_t channels;
    std::uint32_t field;
  };
  const Case cases[] = {
      {0, 100000, 8, 12500},
      {2, 99999, 7, 14285},
      {0, -1000, 4, 0x3FFFFF06},
      {2, -1, 2, 0x7FFFFFFF},
      {0, -1000, 1, static_cast<std::uint32_t>(-1000)},
      {2, 10000, 3, 3333},
      {0, 10000, 0x10003, 3333},  // the low 16 bits of channels divide
      {7, 10000, 3, 10000},
      {8, -1000, 4, static_cast<std::uint32_t>(-1000)},
      {5, 99999, 7, 99999},
      {-1, -100000, 9, static_cast<std::uint32_t>(-100000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "model " << c.model << " rate " << c.rate << " channels " << c.channels);
    InitializedLibrary lib(c.model);
    ASSERT_NE(StartIntr(1, 5, 0, c.channels, c.rate, 0, 0), 0u);
    auto starts = lib.driver().requests(IOCTL_START_ACQUISITION);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(decode_start(starts[0].in).rate, c.field);
  }
}

TEST(StartChecks, RunInOrderAndTheFirstFailureDecides) {
  struct Case {
    const char* what;
    bool initialised;
    std::uint32_t p1, scans, channels;
    std::int32_t rate;
    std::int32_t code;  // ERR_NONE: accepted
  };
  const Case cases[] = {
      {"not initialised, all else wrong", false, 0, 0, 0, -100001, ERR_NOT_INITIALIZED},
      {"not initialised, all else right", false, 1, 5, 1, 0, ERR_NOT_INITIALIZED},
      {"p1 0 and scans 0", true, 0, 0, 0, 0, ERR_BAD_P1},
      {"p1 65536 is 0", true, 65536, 5, 1, 0, ERR_BAD_P1},
      {"scans 4 and channels 0", true, 1, 4, 0, 0, ERR_TOO_FEW_SCANS},
      {"channels 65536 is 0, rate too low", true, 1, 5, 65536, -100001, ERR_NO_CHANNELS},
      {"rate -100001, also too many scans", true, 1, 70000, 1, -100001, ERR_RATE_TOO_LOW},
      {"rate 100001", true, 1, 5, 1, 100001, ERR_RATE_TOO_HIGH},
      {"rate -100000", true, 1, 5, 1, -100000, ERR_NONE},
      {"rate 100000", true, 1, 5, 1, 100000, ERR_NONE},
      {"scans 65535", true, 1, 65535, 1, 0, ERR_NONE},
      {"scans 65536", true, 1, 65536, 1, 0, ERR_BLOCK_TOO_LARGE},
      {"scans 70000", true, 1, 70000, 1, 0, ERR_BLOCK_TOO_LARGE},
      {"block beyond 32 bits", true, 1, 65535, 65535, 0, ERR_BLOCK_TOO_LARGE},
  };
  for (const StartKind& kind : kStarts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << kind.name << ": " << c.what);
      LoadedLibrary lib;
      if (c.initialised) {
        ASSERT_EQ(Initial(0, 0, 0, 0), 1u);
      }
      state().TransferBytes = 77;
      state().BlockScans = 7;
      state().BlockChannels = 11;
      lib.driver().clear_requests();

      const std::uint32_t result = kind.start(c.p1, c.scans, 0, c.channels, c.rate, 0, 1);
      EXPECT_EQ(GetLastADError(), c.code);
      auto sent = lib.driver().requests();
      ASSERT_FALSE(sent.empty());
      // The calibration read comes first, before any check.
      EXPECT_EQ(sent[0].code, IOCTL_COMMAND);
      EXPECT_EQ(sent[0].in[0], CMD_READ_CALIBRATION);
      if (c.code == ERR_NONE) {
        EXPECT_EQ(result, 2 * c.scans * (c.channels & 0xFFFF) + 2);
        continue;
      }
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(sent.size(), 1u) << "nothing but the calibration read is sent";
      EXPECT_EQ(state().TransferBytes, 77u);
      EXPECT_EQ(state().BlockScans, 7u);
      EXPECT_EQ(state().BlockChannels, 11u);
    }
  }
}

TEST(StartChecks, SnapshotRefusesAStartWhoseReadWouldNotFit32Bits) {
  // 2 x 32769 x 65534 + 2 is 0xFFFFFFFE; the snapshot read needs four bytes more.
  InitializedLibrary lib;
  EXPECT_EQ(StartIntr(1, 32769, 0, 65534, 0, 0, 0), 0xFFFFFFFEu);
  EXPECT_EQ(StartSnapshot(1, 32769, 0, 65534, 0, 0, 0, 0), 0u);
  EXPECT_EQ(GetLastADError(), ERR_BLOCK_TOO_LARGE);
  EXPECT_EQ(state().TransferBytes, 0xFFFFFFFEu);
}

TEST(StartGeometry, RecordsTheLow16BitsAndTheCalibrationSwitch) {
  struct Case {
    std::uint32_t scans, channels, amp_gain;
    std::uint32_t transfer;
    std::uint16_t block_channels;
    std::uint8_t calibrate;
  };
  const Case cases[] = {
      {5, 1, 1, 12, 1, 1},
      {100, 65537, 0x12348001, 202, 1, 1},
      {7, 3, 65536, 44, 3, 0},
      {65535, 2, 0, 262142, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scans << " x " << c.channels);
    InitializedLibrary lib;
    EXPECT_EQ(StartIntr(1, c.scans, 0, c.channels, 1000, 0, c.amp_gain), c.transfer);
    EXPECT_EQ(state().TransferBytes, c.transfer);
    EXPECT_EQ(state().BlockScans, c.scans);
    EXPECT_EQ(state().BlockChannels, c.block_channels);
    EXPECT_EQ(state().CalibrateEnabled.load(), c.calibrate);
    const SentStart sent = decode_start(lib.driver().requests(IOCTL_START_ACQUISITION)[0].in);
    EXPECT_EQ(sent.channels, c.block_channels);
    EXPECT_EQ(sent.amp_gain, c.amp_gain & 0xFFFF);
  }
}

// A refused start stores nothing of its own: the geometry and the calibration switch stay
// those of the last accepted start (none here, or a 5 x 1 raw one). See restart_refused_test.
TEST(StartRefused, KeepsTheLastAcceptedGeometryAndLeavesNotifyRunning) {
  for (std::uint32_t running_before : {0u, 1u}) {
    SCOPED_TRACE(running_before);
    InitializedLibrary lib;
    if (running_before == 1) {
      ASSERT_NE(StartIntr(1, 5, 0, 1, 1000, 0, 0), 0u);
    }
    lib.driver().script(IOCTL_START_ACQUISITION, Answer::refuse(4097));
    lib.driver().clear_requests();

    EXPECT_EQ(StartIntr(1, 9, 0, 3, 1000, 0, 1), 0u);
    EXPECT_EQ(GetLastADError(), 4097);
    EXPECT_EQ(state().TransferBytes, running_before == 1 ? 12u : 0u);
    EXPECT_EQ(state().BlockScans, running_before == 1 ? 5u : 0u);
    EXPECT_EQ(state().BlockChannels, running_before == 1 ? 1u : 0u);
    EXPECT_EQ(state().CalibrateEnabled.load(), 0u);
    EXPECT_EQ(state().NotifyRunning.load(), running_before);
    auto sent = lib.driver().requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].code, IOCTL_START_ACQUISITION);
    EXPECT_EQ(sent[2].code, IOCTL_GET_LAST_ERROR);
  }
}

TEST(StartCalibration, RefreshesTheWordsAndAFailedReadLeavesItsCode) {
  InitializedLibrary lib(0, 1000, 3000);
  EXPECT_EQ(state().CalOffset, 1000u);
  EXPECT_EQ(state().CalGain, 3000u);

  lib.driver().script(IOCTL_COMMAND, calibration_answer(300, 4000));
  EXPECT_EQ(StartSnapshot(1, 5, 0, 1, 0, 0, 1, 0), 12u);
  EXPECT_EQ(state().CalOffset, 300u);
  EXPECT_EQ(state().CalGain, 2048u);  // 4000 lies above 3840

  lib.driver().script(IOCTL_COMMAND, Answer::refuse(77));
  EXPECT_EQ(StartIntr(1, 5, 0, 1, 0, 0, 1), 12u);
  EXPECT_EQ(GetLastADError(), 77);
  EXPECT_EQ(state().CalOffset, 300u);
  EXPECT_EQ(state().CalGain, 2048u);
}

TEST(StartFlags, IntrSetsNotifyRunningAndSnapshotClearsIt) {
  InitializedLibrary lib;
  ASSERT_NE(StartIntr(1, 5, 0, 1, 0, 0, 0), 0u);
  EXPECT_EQ(state().NotifyRunning.load(), 1u);
  ASSERT_NE(StartSnapshot(1, 5, 0, 1, 0, 0, 0, 0), 0u);
  EXPECT_EQ(state().NotifyRunning.load(), 0u);
}

TEST(Stop, BeforeInitialSendsNothing) {
  LoadedLibrary lib;
  state().NotifyRunning.store(1);
  state().CalibrateEnabled.store(1);
  lib.driver().clear_requests();
  set_error(55);
  EXPECT_EQ(StopIntr(), 0u);
  EXPECT_EQ(GetLastADError(), ERR_NOT_INITIALIZED);
  EXPECT_TRUE(lib.driver().requests().empty());
  EXPECT_EQ(state().NotifyRunning.load(), 1u);
  EXPECT_EQ(state().CalibrateEnabled.load(), 1u);
  state().NotifyRunning.store(0);
}

TEST(Stop, RefusedClearsOnlyTheCalibrationSwitchAndAcceptedClearsBoth) {
  InitializedLibrary lib;
  ASSERT_NE(StartIntr(1, 5, 0, 1, 0, 0, 1), 0u);
  lib.driver().script(IOCTL_STOP_ACQUISITION, Answer::refuse(31));
  lib.driver().clear_requests();

  EXPECT_EQ(StopIntr(), 0u);
  EXPECT_EQ(GetLastADError(), 31);
  EXPECT_EQ(state().CalibrateEnabled.load(), 0u);
  EXPECT_EQ(state().NotifyRunning.load(), 1u);
  auto sent = lib.driver().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].code, IOCTL_STOP_ACQUISITION);
  EXPECT_TRUE(sent[0].in.empty());
  EXPECT_EQ(sent[0].out_size, 0u);
  EXPECT_EQ(sent[1].code, IOCTL_GET_LAST_ERROR);

  state().CalibrateEnabled.store(1);
  EXPECT_EQ(StopIntr(), 1u);
  EXPECT_EQ(GetLastADError(), ERR_NONE);
  EXPECT_EQ(state().CalibrateEnabled.load(), 0u);
  EXPECT_EQ(state().NotifyRunning.load(), 0u);
  EXPECT_EQ(state().TransferBytes, 12u);  // the geometry stays
}

}  // namespace
}  // namespace quenda::test
