// SPDX-License-Identifier: MIT
// The C++ API's card queries, direct commands, ports and snapshot on the default simulated
// card (model 0), and the errors of refused arguments.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hpp_group.h"
#include "quenda.hpp"

namespace {

using namespace std::chrono_literals;

class CardTest : public quenda_hpp_test::GroupTest {
 protected:
  CardTest() : GroupTest("card") {}
};

TEST_F(CardTest, ReportsTheCardsIdentityAndProfile) {
  quenda::Card card;
  const quenda::CardInfo info = card.info();
  EXPECT_EQ(info.name, "ZOR3816");
  EXPECT_EQ(info.scan_channels, 32);
  EXPECT_EQ(info.model_value, 10000);
  EXPECT_EQ(info.max_sample_rate, 100000u);
  EXPECT_EQ(info.zero_code, 2048.0f);
  EXPECT_EQ(info.full_scale_code, 4095.0f);

  const quenda::ConfigRecord record = card.config_record();
  EXPECT_EQ(record.scan_channels, 32);
  EXPECT_EQ(record.scan_channels_again, 32);
  EXPECT_EQ(record.max_sample_rate, 100000u);
  EXPECT_EQ(record.zero_code, 2048);
  EXPECT_EQ(record.full_scale_code, 4095);
  EXPECT_EQ(record.fixed_2000, 2000);
  EXPECT_EQ(record.cal_read_code, 74);
  EXPECT_EQ(record.bytes[CONFIG_PROFILE_BYTE41], 73);

  EXPECT_EQ(card.property_text(),
            "QM3816\uFF0D12\u4F4DAD,4\u8DEF12\u4F4DDA\n8DI8DO \n AMPGain=0\u8F93\u51FA\u539F"
            "\u59CBAD\u503C,\u5426\u5219\u8F93\u51FA\u6821\u51C6\u503C");
  EXPECT_EQ(card.property_text_gbk().size(), 70u);
  EXPECT_EQ(card.card_frequency(), 12000000.0f);
  const quenda::CalibrationWords words = card.calibration_words();
  EXPECT_EQ(words.offset, 2048);
  EXPECT_EQ(words.gain, 2048);
}

TEST_F(CardTest, PlansRatesByTheCardsModel) {
  quenda::Card card;
  EXPECT_DOUBLE_EQ(card.plan_rate(4, 1000), 250.0);
  EXPECT_NEAR(card.plan_rate(1, 7000), 7001.166861, 1e-6);
  EXPECT_NEAR(card.plan_rate(16, 3000), 187.0003584, 1e-6);
}

TEST_F(CardTest, DirectCommandsAndPortsReachTheCard) {
  quenda::Card card;
  card.firmware_init(1, 2, 3);
  card.digital_output(0xFF, 0xA5);  // all eight lines at once
  const std::vector<std::uint16_t> inputs = card.digital_inputs(9);
  EXPECT_EQ(inputs[0], 1);  // line 0 of 0xA5
  EXPECT_EQ(inputs[1], 0);
  EXPECT_EQ(inputs[8], 0xA5);

  card.analog_output(3000, 0);  // D/A 0 loops back to A/D channel 4
  card.select_channel(4);
  card.start_conversion();
  EXPECT_EQ(card.read_conversion(), 3000);
  card.set_gain(1);
  card.select_channel(4);
  const std::vector<std::uint16_t> run = card.read_conversions(2);
  EXPECT_EQ(run[0], 3000);  // 12 bits of channel 4's word

  card.firmware_port_out(0x40, {1, 2, 0x1FF});
  EXPECT_EQ(card.firmware_port_in(0x40, 3), (std::vector<std::uint16_t>{1, 2, 0xFF}));
  EXPECT_EQ(card.firmware_port_in(0x40, 1000).size(), 64u);  // a run holds at most 64

  card.port_out32(0x200, 0x89ABCDEF);
  EXPECT_EQ(card.port_in32(0x200), 0x89ABCDEFu);
  card.port_out16(0x200, 0x1234);
  EXPECT_EQ(card.port_in16(0x200), 0x1234);
  card.port_out8(0x201, 0x77);
  EXPECT_EQ(card.port_in16(0x200), 0x7734);
  EXPECT_EQ(card.port_in8(0x200), 0x34);
  card.counter_output(1, 2, 3, 4);

  std::array<std::uint8_t, 100> block{74, 0, 0, 1};
  EXPECT_EQ(card.command(block)[1], 0x08);  // the calibration offset 2048, high byte
}

struct RefusedCall {
  const char* what;
  std::function<void(quenda::Card&)> call;
  std::int32_t code;
  const char* name;
};

TEST_F(CardTest, RefusedCallsThrowTheirCodes) {
  auto start = [](std::uint16_t channels, std::int32_t rate, std::uint32_t scans,
                  std::uint32_t slot = 0) {
    return [=](quenda::Card& card) {
      quenda::AcquisitionSettings s;
      s.channels = channels;
      s.rate = rate;
      s.scans = scans;
      s.slot = slot;
      card.acquire(s);
    };
  };
  const RefusedCall cases[] = {
      {"4 scans", start(1, 1000, 4), ERR_TOO_FEW_SCANS, "ERR_TOO_FEW_SCANS"},
      {"slot 4", start(1, 1000, 10, 4), ERR_BAD_SLOT, "ERR_BAD_SLOT"},
      {"65536 scans", start(1, 1000, 65536), ERR_BLOCK_TOO_LARGE, "ERR_BLOCK_TOO_LARGE"},
      {"p1 0",
       [](quenda::Card& card) {
         quenda::AcquisitionSettings s;
         s.driver.p1 = 0;
         card.acquire(s);
       },
       ERR_BAD_P1, "ERR_BAD_P1"},
      {"101 digital inputs", [](quenda::Card& card) { card.digital_inputs(101); },
       ERR_COUNT_TOO_LARGE, "ERR_COUNT_TOO_LARGE"},
      {"D/A channel 9", [](quenda::Card& card) { card.analog_output(1, 9); }, 4101,
       "SIM_ERR_BAD_ARGUMENT"},
      {"unknown firmware command",
       [](quenda::Card& card) { card.command(std::array<std::uint8_t, 100>{99}); }, 4098,
       "SIM_ERR_UNKNOWN_COMMAND"},
  };
  quenda::Card card;
  for (const RefusedCall& c : cases) {
    try {
      c.call(card);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const quenda::Error& error) {
      EXPECT_EQ(error.code(), c.code) << c.what << ": " << error.what();
      EXPECT_EQ(error.name(), c.name) << c.what;
    }
  }
  // None of the refused starts left the card claimed.
  quenda::Acquisition run = card.acquire({});
  run.stop();
}

TEST_F(CardTest, TakesASnapshotWithItsTail) {
  quenda::Card card;
  quenda::AcquisitionSettings s;
  s.channels = 2;
  s.rate = 2000;
  s.scans = 50;
  const quenda::Snapshot snap = card.snapshot(s, 20s);
  ASSERT_EQ(snap.samples.size(), 100u);
  EXPECT_EQ(snap.header, 0);
  // The tail counts the 12 MHz clock to the end of the block: 50 scans at 1000 Hz.
  EXPECT_EQ(snap.tail, 50u * 12000u);
  EXPECT_EQ(snap(0, 0), 2048);  // sine at phase 0
  EXPECT_EQ(snap(0, 1), 3048);  // square, high in the first half
}

TEST_F(CardTest, OneAcquisitionAtATime) {
  quenda::Card card;
  quenda::Acquisition run = card.acquire({});
  EXPECT_THROW(card.acquire({}), quenda::Busy);
  EXPECT_THROW(card.snapshot({}, 1s), quenda::Busy);
  run.stop();
  quenda::Acquisition again = card.acquire({});
}

// Every exception of the API is a quenda::Error: a late snapshot, a second start, a value out
// of range.
TEST_F(CardTest, EveryFailureIsAnError) {
  quenda::Card card;
  quenda::AcquisitionSettings slow;
  slow.rate = -100;  // one scan every 100 s
  slow.scans = 5;
  const std::function<void()> failing[] = {
      [&] { card.snapshot(slow, std::chrono::duration<double>(0.01)); },
      [&] { card.set_gain(3); },
      [&] { card.firmware_port_out(0, std::vector<std::uint16_t>(65)); },
  };
  for (const auto& call : failing) EXPECT_THROW(call(), quenda::Error);
  EXPECT_THROW(card.snapshot(slow, 10ms), quenda::Timeout);
  quenda::Acquisition run = card.acquire({});
  try {
    card.acquire({});
    ADD_FAILURE() << "a second start accepted";
  } catch (const quenda::Error& error) {
    EXPECT_EQ(error.code(), ERR_NONE);
    EXPECT_STREQ(error.what(), "an acquisition or snapshot is running: stop it first");
  }
}

// wait() takes any duration; an acquisition moves into another that has stopped, which
// then reads its blocks, and the card is free again once it ends.
TEST_F(CardTest, AcquisitionsMoveAndWaitForAnyDuration) {
  quenda::Card card;
  quenda::AcquisitionSettings s;
  s.channels = 2;
  s.rate = 2000;
  s.scans = 10;
  s.full_scale = 10;
  card.set_gain(2);
  quenda::Acquisition first = card.acquire(s);
  first.stop();
  {
    quenda::Acquisition second = card.acquire(s);
    first = std::move(second);
  }
  std::optional<quenda::Block> block = first.wait(std::chrono::duration<double>(20.0));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->position(), 0u);
  // The square wave, high: 1000 codes above zero at x1, twice that at x2, the same volts.
  EXPECT_EQ((*block)(0, 1), 4048);
  EXPECT_DOUBLE_EQ(block->value(0, 1), 2000 * 10.0 / (2047 * 2));
  const quenda::RunInfo& info = first.info();
  EXPECT_EQ(info.card, "ZOR3816");
  EXPECT_EQ(info.per_channel_rate, 1000.0);
  EXPECT_EQ(info.plan.rate, 2000);
  EXPECT_EQ(info.channels, (std::vector<std::string>{"ch0", "ch1"}));
  EXPECT_EQ(info.unit, "V");
  // The shipped library is marked as a simulated-card build.
  EXPECT_EQ(info.simulated, quenda::Simulated::yes);
  EXPECT_EQ(info.source.transport, "sim");
  EXPECT_EQ(info.source.describe(), "simulated card (the library's default)");
  EXPECT_LE(info.start_time, std::chrono::system_clock::now());
  EXPECT_GT(info.start_time, std::chrono::system_clock::now() - std::chrono::minutes(1));
  quenda::Acquisition& same = first;  // through a reference: compilers warn of a plain self-move
  first = std::move(same);            // itself: nothing changes
  first.stop();
  card.set_gain(1);
  quenda::Acquisition again = card.acquire({});
}

// Two threads through the API at once: each call and its error code stay together, so
// every read gives back what its own thread wrote, and every refusal its own code.
TEST_F(CardTest, ThreadsAreSerialised) {
  quenda::Card card;
  auto worker = [&card](std::uint16_t port, std::uint32_t seed, int& wrong) {
    for (std::uint32_t i = 0; i < 3000; ++i) {
      const std::uint32_t value = seed + i;
      card.port_out32(port, value);
      if (card.port_in32(port) != value) ++wrong;
      try {
        card.analog_output(1, static_cast<std::uint8_t>(9 + i % 3));
        ++wrong;
      } catch (const quenda::Error& error) {
        if (error.code() != 4101) ++wrong;
      }
    }
  };
  int wrong_a = 0, wrong_b = 0;
  std::thread a(worker, 0x100, 0x10000000u, std::ref(wrong_a));
  std::thread b(worker, 0x180, 0x20000000u, std::ref(wrong_b));
  a.join();
  b.join();
  EXPECT_EQ(wrong_a, 0);
  EXPECT_EQ(wrong_b, 0);
}

}  // namespace
