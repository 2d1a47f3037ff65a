// SPDX-License-Identifier: MIT
// The firmware commands of IOCTL_COMMAND: answers, remembered state, loop-backs, aliasing of
// input and output, and the refusals with their error fetch.
#include <gtest/gtest.h>

#include "quenda.h"
#include "sim/card/card_api.h"
#include "sim/card/sim_errors.h"
#include "sim_card.h"

// A host without a card answers the error fetch with the library's code for that.
static_assert(QM_ERR_DEVICE_NOT_OPEN == ERR_DEVICE_NOT_OPEN);

namespace quenda::sim::test {
namespace {

class Commands : public testing::Test {
 protected:
  SimCard card{"model=8 rate_code=5 cal=300:3000"};
};

TEST_F(Commands, CardInformationBlock) {
  Reply r = card.command({70, 64, 0, 0});
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.out.size(), 100u);
  EXPECT_EQ(SimCard::get16(r.out, 0), 0x3816u);
  EXPECT_EQ(r.out[2], 5);  // rate code
  EXPECT_EQ(r.out[3], 1);
  EXPECT_EQ(r.out[4], 8);  // model code
  EXPECT_EQ(r.out[5], 32);
  EXPECT_EQ(r.out[6], 4);
  EXPECT_EQ(r.out[7], 8);
  EXPECT_EQ(r.out[8], 8);
  EXPECT_EQ(r.out[9], 12);
  EXPECT_EQ(SimCard::get32(r.out, 10), 12000000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.out[16])), "QM3816");
  EXPECT_EQ(r.out[42], 0);  // no InitRequest yet
  for (std::size_t i = 64; i < 100; ++i) EXPECT_EQ(r.out[i], 0) << i;
}

TEST_F(Commands, InitRequestIsKeptAndShownInTheInformationBlock) {
  // p2 at 0, p1 at 2, p3 at 4, p4 at 12.
  Bytes init = {0x22, 0x11, 0x11, 0x22, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0x55, 0x66, 0, 0};
  ASSERT_TRUE(card.request(IOCTL_CARD_INIT, init, 0).ok);
  Reply r = card.command({70, 64, 0, 0});
  EXPECT_EQ(SimCard::get16(r.out, 32), 0x2211u);      // p1
  EXPECT_EQ(SimCard::get16(r.out, 34), 0x1122u);      // p2
  EXPECT_EQ(SimCard::get32(r.out, 36), 0x11223344u);  // p3
  EXPECT_EQ(SimCard::get16(r.out, 40), 0x6655u);      // p4
  EXPECT_EQ(r.out[42], 1);
}

TEST_F(Commands, CalibrationWords) {
  Reply r = card.command({74, 0, 0, 1});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(SimCard::get16(r.out, 0), 300u);
  EXPECT_EQ(SimCard::get16(r.out, 2), 3000u);
  EXPECT_EQ(r.out[4], 0);
}

TEST_F(Commands, DigitalOutputsLoopBackOntoInputs) {
  ASSERT_TRUE(card.command({10, 0xFF, 0b10100101}).ok);  // all eight lines
  ASSERT_TRUE(card.command({10, 1, 1}).ok);              // line 1 high
  Reply ack = card.command({10, 0, 0});                  // line 0 low
  ASSERT_TRUE(ack.ok);
  EXPECT_EQ(Bytes(ack.out.begin(), ack.out.begin() + 4), (Bytes{10, 0, 0, 0b10100110}));
  Reply di = card.command({9, 10});
  ASSERT_TRUE(di.ok);
  EXPECT_EQ(Bytes(di.out.begin(), di.out.begin() + 10),
            (Bytes{0, 1, 1, 0, 0, 1, 0, 1, 0b10100110, 0}));
  EXPECT_FALSE(card.command({10, 8, 1}).ok);
  EXPECT_EQ(card.last_error(), SIM_ERR_BAD_ARGUMENT);
}

TEST_F(Commands, DaOutputsLoopBackOntoChannelsFourToSeven) {
  for (int da = 0; da < 4; ++da) {
    const int value = 0x100 * (da + 1) + 0x23;
    ASSERT_TRUE(card.command({11, da, value & 0xFF, value >> 8}).ok);
  }
  for (int da = 0; da < 4; ++da) {
    ASSERT_TRUE(card.command({6, 4 + da}).ok);
    ASSERT_TRUE(card.command({7}).ok);
    Reply one = card.command({8});
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(SimCard::get16(one.out, 0), 0x100u * (da + 1) + 0x23) << da;
  }
  // Bits 4..7 of byte 3 are not part of the 12-bit value.
  ASSERT_TRUE(card.command({11, 0, 0xBC, 0xFA}).ok);
  card.command({6, 4});
  card.command({7});
  EXPECT_EQ(SimCard::get16(card.command({8}).out, 0), 0xABCu);
  EXPECT_FALSE(card.command({11, 4, 0, 0}).ok);
  EXPECT_EQ(card.last_error(), SIM_ERR_BAD_ARGUMENT);
}

TEST_F(Commands, GainScalesAboutMidScaleOnEveryPath) {
  card.command({11, 1, 0x00, 0x09});  // D/A 1 = 0x900 = 2304, channel 5
  card.command({6, 5});
  const struct {
    int gain;
    unsigned code;
  } cases[] = {{0, 2304}, {1, 2560}, {2, 3072}, {3, 4095}};
  for (const auto& c : cases) {
    ASSERT_TRUE(card.command({5, c.gain}).ok);
    card.command({7});
    EXPECT_EQ(SimCard::get16(card.command({8}).out, 0), c.code) << c.gain;
    EXPECT_EQ(SimCard::get16(card.command({3}).out, 0) & 0xFFF, c.code) << c.gain;
  }
  EXPECT_FALSE(card.command({5, 4}).ok);
  EXPECT_EQ(card.last_error(), SIM_ERR_BAD_ARGUMENT);
}

TEST_F(Commands, BlockOfConversionsScansOnFromTheSelectedChannelWithTags) {
  card.command({11, 2, 0x21, 0x03});  // D/A 2 -> channel 6: 0x321
  card.command({11, 3, 0x54, 0x06});  // D/A 3 -> channel 7: 0x654
  card.command({6, 6});
  Reply r = card.command({3}, 7);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(SimCard::get16(r.out, 0), 0x6321u);  // channel 6 in bits 12..15
  EXPECT_EQ(SimCard::get16(r.out, 2), 0x7654u);
  EXPECT_EQ(SimCard::get16(r.out, 4) >> 12, 8u);
  EXPECT_EQ(r.out[6], 0);  // the odd last byte holds no word
}

TEST_F(Commands, SingleConversionLatchesUntilTheNextStart) {
  card.command({11, 0, 0x00, 0x04});
  card.command({6, 4});
  card.command({7});
  card.command({11, 0, 0x00, 0x08});
  EXPECT_EQ(SimCard::get16(card.command({8}).out, 0), 0x400u);
  card.command({7});
  EXPECT_EQ(SimCard::get16(card.command({8}).out, 0), 0x800u);
}

TEST_F(Commands, WriteCommandsAcknowledgeWhatTheyHold) {
  const struct {
    std::vector<int> block;
    Bytes ack;
  } cases[] = {
      {{12, 0x44, 0x11, 0x22, 0x33}, {12, 0x44, 0x11, 0x22, 0x33, 0}},
      {{2, 0x33, 0x11, 0x22}, {2, 0x33, 0x11, 0x22, 0, 0}},
      {{5, 2}, {5, 2, 0, 0, 0, 0}},
      {{6, 9}, {6, 9, 0, 0, 0, 0}},
      {{7}, {7, 9, 0, 0, 0, 0}},
      {{11, 3, 0xBC, 0x0A}, {11, 3, 0xBC, 0x0A, 0, 0}},
  };
  for (const auto& c : cases) {
    Bytes block(100, 0);
    std::copy(c.block.begin(), c.block.end(), block.begin());
    Reply r = card.request(IOCTL_COMMAND, block, 100);
    ASSERT_TRUE(r.ok) << c.block[0];
    EXPECT_EQ(Bytes(r.out.begin(), r.out.begin() + 6), c.ack) << c.block[0];
  }
  // An output too short for the acknowledgement is filled as far as it goes.
  Reply short_out = card.request(IOCTL_COMMAND, {12, 1, 2, 3, 4}, 2);
  ASSERT_TRUE(short_out.ok);
  EXPECT_EQ(short_out.out, (Bytes{12, 1}));
  EXPECT_TRUE(card.request(IOCTL_COMMAND, {6, 1}, 0).ok);
}

TEST_F(Commands, InitCommandReturnsIoToPowerOn) {
  card.command({10, 0xFF, 0xFF});
  card.command({11, 0, 0x00, 0x01});
  card.command({5, 3});
  card.command({61, 1, 0x10, 0x00, 0x99});
  ASSERT_TRUE(card.command({2, 0, 0, 0}).ok);
  EXPECT_EQ(card.command({9, 9}).out[8], 0);
  card.command({7});  // channel 0 again is the default sine; check D/A 0 on channel 4
  card.command({6, 4});
  card.command({7});
  EXPECT_EQ(SimCard::get16(card.command({8}).out, 0), 2048u);
  EXPECT_EQ(card.command({60, 1, 0x10, 0x00}).out[0], 0x99);  // ports keep theirs
}

TEST_F(Commands, FirmwarePortSpaceRemembersRuns) {
  Bytes write(100, 0);
  write[0] = 61;
  write[1] = 64;
  write[2] = 0xF0;  // port 0xFFF0: the run wraps to port 0
  write[3] = 0xFF;
  for (int i = 0; i < 64; ++i) write[4 + i] = static_cast<std::uint8_t>(i + 1);
  ASSERT_TRUE(card.request(IOCTL_COMMAND, write, 100).ok);
  Reply tail = card.command({60, 3, 0x2E, 0x00});  // ports 0x2E..0x30: bytes 63, 64, 0
  ASSERT_TRUE(tail.ok);
  EXPECT_EQ(Bytes(tail.out.begin(), tail.out.begin() + 4), (Bytes{63, 64, 0, 0}));
  Reply head = card.command({60, 64, 0xF0, 0xFF});
  for (int i = 0; i < 64; ++i) EXPECT_EQ(head.out[i], i + 1);
  EXPECT_FALSE(card.command({60, 65, 0, 0}).ok);
  EXPECT_EQ(card.last_error(), SIM_ERR_BAD_ARGUMENT);
  EXPECT_FALSE(card.request(IOCTL_COMMAND, {61, 4, 0, 0, 1, 2, 3}, 0).ok);
  EXPECT_EQ(card.last_error(), SIM_ERR_INPUT_TOO_SHORT);
}

TEST_F(Commands, OneBufferAsInputAndOutput) {
  Bytes block(100, 0xCC);
  block[0] = 74;
  block[1] = 0;
  block[2] = 0;
  block[3] = 1;
  ASSERT_TRUE(card.raw(IOCTL_COMMAND, block.data(), 100, block.data(), 100));
  EXPECT_EQ(SimCard::get16(block, 0), 300u);
  EXPECT_EQ(SimCard::get16(block, 2), 3000u);
  EXPECT_EQ(block, [] {
    Bytes expected(100, 0);
    expected[0] = 300 & 0xFF;
    expected[1] = 300 >> 8;
    expected[2] = 3000 & 0xFF;
    expected[3] = 3000 >> 8;
    return expected;
  }());

  Bytes write(100, 0);
  write[0] = 61;
  write[1] = 2;
  write[2] = 0x10;
  write[4] = 0xAA;
  write[5] = 0xBB;
  ASSERT_TRUE(card.raw(IOCTL_COMMAND, write.data(), 100, write.data(), 100));
  EXPECT_EQ(Bytes(write.begin(), write.begin() + 6), (Bytes{61, 2, 0, 0, 0, 0}));
  Reply back = card.command({60, 2, 0x10, 0});
  EXPECT_EQ(Bytes(back.out.begin(), back.out.begin() + 2), (Bytes{0xAA, 0xBB}));
}

TEST_F(Commands, EveryReadFillsTheWholeOutput) {
  const struct {
    std::vector<int> block;
    std::uint32_t out_size;
  } cases[] = {{{70, 64}, 80}, {{74, 0, 0, 1}, 9}, {{9, 3}, 5}, {{60, 2, 0, 0}, 7},
               {{8}, 3},       {{3}, 5},           {{5, 1}, 12}};
  for (const auto& c : cases) {
    Bytes block(c.block.begin(), c.block.end());
    block.resize(8, 0);
    Reply r = card.request(IOCTL_COMMAND, block, c.out_size);
    ASSERT_TRUE(r.ok) << c.block[0];
    for (std::uint8_t b : r.out) EXPECT_NE(b, kUntouched) << "command " << c.block[0];
  }
}

TEST_F(Commands, RefusalsOfSizesAndCodes) {
  const struct {
    Bytes in;
    std::uint32_t out_size;
    std::uint32_t error;
  } cases[] = {
      {{}, 100, SIM_ERR_INPUT_TOO_SHORT},
      {{70, 64, 0}, 100, SIM_ERR_INPUT_TOO_SHORT},
      {{70, 64, 0, 0}, 63, SIM_ERR_OUTPUT_TOO_SMALL},
      {{74, 0, 0, 1}, 3, SIM_ERR_OUTPUT_TOO_SMALL},
      {{8}, 1, SIM_ERR_OUTPUT_TOO_SMALL},
      {{3}, 1, SIM_ERR_OUTPUT_TOO_SMALL},
      {{9, 10}, 9, SIM_ERR_OUTPUT_TOO_SMALL},
      {{60, 8, 0, 0}, 7, SIM_ERR_OUTPUT_TOO_SMALL},
      {{11, 0, 0}, 0, SIM_ERR_INPUT_TOO_SHORT},
      {{12, 1, 2, 3}, 0, SIM_ERR_INPUT_TOO_SHORT},
      {{0x80}, 44, SIM_ERR_UNKNOWN_COMMAND},
      {{73, 0, 0, 0}, 100, SIM_ERR_UNKNOWN_COMMAND},
      {{0}, 100, SIM_ERR_UNKNOWN_COMMAND},
  };
  for (const auto& c : cases) {
    Reply r = card.request(IOCTL_COMMAND, c.in, c.out_size);
    EXPECT_FALSE(r.ok) << int(c.in.empty() ? -1 : c.in[0]);
    EXPECT_EQ(r.out, Bytes(c.out_size, kUntouched)) << "a refusal writes nothing";
    EXPECT_EQ(card.last_error(), c.error) << int(c.in.empty() ? -1 : c.in[0]);
  }
}

}  // namespace
}  // namespace quenda::sim::test
