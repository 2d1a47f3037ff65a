// SPDX-License-Identifier: MIT
// The twelve direct commands: the bytes each writes into the command block, what each copies
// back from the response, the persistence of bytes a command leaves alone, the count caps,
// and failures that leave the caller's output untouched.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/library_state.h"
#include "protocol/control_codes.h"
#include "quenda.h"
#include "support/scripted_driver.h"

namespace quenda::test {
namespace {

constexpr std::uint8_t kOldByte = 0xA5;       // what "earlier commands" left in the block
constexpr std::uint16_t kUntouched = 0xEEEE;  // caller's output before the call

using Output = std::array<std::uint16_t, 80>;

struct DirectCase {
  std::string name;
  std::function<std::uint32_t(Output&)> call;
  std::vector<std::pair<int, int>> written;  // block byte -> value; all others stay kOldByte
  Bytes response;                            // head of the driver's 100-byte answer
  std::vector<std::uint16_t> delivered;      // expected output elements from index 0
};

// Byte i of a response in which every byte differs from its neighbours.
std::uint8_t iota_byte(int i) {
  return static_cast<std::uint8_t>(0xC0 + i);
}

Bytes iota_response() {
  Bytes r(100);
  for (int i = 0; i < 100; ++i) r[i] = iota_byte(i);
  return r;
}

const std::vector<DirectCase>& cases() {
  static const std::vector<DirectCase> table = {
      {"Init",
       [](Output&) { return Zor_Init(0x111, 0x222, 0x333); },
       {{0, 2}, {1, 0x33}, {2, 0x11}, {3, 0x22}},
       {},
       {}},
      {"SetPGA", [](Output&) { return Zor_SetPGA(0x1209); }, {{0, 5}, {1, 0x09}}, {}, {}},
      {"SetChn", [](Output&) { return Zor_SetChn(0xFF1F); }, {{0, 6}, {1, 0x1F}}, {}, {}},
      {"StartAD", [](Output&) { return Zor_StartAD(); }, {{0, 7}}, {}, {}},
      {"DO", [](Output&) { return Zor_DO(0x1AB, 0x2CD); }, {{0, 10}, {1, 0xAB}, {2, 0xCD}}, {}, {}},
      {"DA",
       [](Output&) { return Zor_DA(0xABC, 2); },
       {{0, 11}, {1, 2}, {2, 0xBC}, {3, 0x0A}},
       {},
       {}},
      {"DA ignores bits 12-31 of value",
       [](Output&) { return Zor_DA(0xFFFF5ABC, 0x103); },
       {{0, 11}, {1, 3}, {2, 0xBC}, {3, 0x0A}},
       {},
       {}},
      {"CounterOut",
       [](Output&) { return Zor_CounterOut(0x11, 0x22, 0x33, 0x144); },
       {{0, 12}, {1, 0x44}, {2, 0x11}, {3, 0x22}, {4, 0x33}},
       {},
       {}},
      {"ADR1 unmasked word",
       [](Output& out) { return Zor_ADR1(&out[0]); },
       {{0, 8}},
       bytes({0x23, 0xF1, 0x77}),
       {0xF123}},
      {"ADResult keeps 12 bits",
       [](Output& out) { return Zor_ADResult(3, out.data()); },
       {{0, 3}},
       bytes({0x23, 0xF1, 0xFF, 0xFF, 0x34, 0x02, 0x99, 0x09}),
       {0x123, 0xFFF, 0x234}},
      {"ADResult 50 words reach byte 99",
       [](Output& out) { return Zor_ADResult(50, out.data()); },
       {{0, 3}},
       iota_response(),
       [] {
         std::vector<std::uint16_t> v;
         for (int i = 0; i < 50; ++i)
           v.push_back((iota_byte(2 * i + 1) << 8 | iota_byte(2 * i)) & 0xFFF);
         return v;
       }()},
      {"ADResult 0 copies nothing",
       [](Output& out) { return Zor_ADResult(0, out.data()); },
       {{0, 3}},
       iota_response(),
       {}},
      {"DI",
       [](Output& out) { return Zor_DI(3, out.data()); },
       {{0, 9}, {1, 3}},
       bytes({0x01, 0xFE, 0x80, 0x55}),
       {0x01, 0xFE, 0x80}},
      {"DI uses the low 16 bits of count",
       [](Output& out) { return Zor_DI(0x70002, out.data()); },
       {{0, 9}, {1, 2}},
       bytes({0x10, 0x20, 0x30}),
       {0x10, 0x20}},
      {"DI 0 sends 0 and copies nothing",
       [](Output& out) { return Zor_DI(0, out.data()); },
       {{0, 9}, {1, 0}},
       bytes({0x10}),
       {}},
      {"USB_Inportb",
       [](Output& out) { return Zor_USB_Inportb(0x12378, 3, out.data()); },
       {{0, 60}, {1, 3}, {2, 0x78}, {3, 0x23}},
       bytes({0x9A, 0x00, 0xFF, 0x42}),
       {0x9A, 0x00, 0xFF}},
      {"USB_Inportb caps at 64",
       [](Output& out) { return Zor_USB_Inportb(0x378, 200, out.data()); },
       {{0, 60}, {1, 64}, {2, 0x78}, {3, 0x03}},
       iota_response(),
       [] {
         std::vector<std::uint16_t> v;
         for (int i = 0; i < 64; ++i) v.push_back(iota_byte(i));
         return v;
       }()},
      {"USB_Inportb low 16 bits of count",
       [](Output& out) { return Zor_USB_Inportb(0x378, 0x50003, out.data()); },
       {{0, 60}, {1, 3}, {2, 0x78}, {3, 0x03}},
       iota_response(),
       {0xC0, 0xC1, 0xC2}},
      {"USB_Outportb",
       [](Output&) {
         const std::uint16_t data[] = {0x134, 0x56};
         return Zor_USB_Outportb(0x378, 2, data);
       },
       {{0, 61}, {1, 2}, {2, 0x78}, {3, 0x03}, {4, 0x34}, {5, 0x56}},
       {},
       {}},
      {"USB_Outportb caps at 64, data up to byte 67",
       [](Output&) {
         std::uint16_t data[70];
         for (int i = 0; i < 70; ++i) data[i] = static_cast<std::uint16_t>(0x100 * i + i);
         return Zor_USB_Outportb(0xBEEF, 0x10000 + 70, data);
       },
       [] {
         std::vector<std::pair<int, int>> w = {{0, 61}, {1, 64}, {2, 0xEF}, {3, 0xBE}};
         for (int i = 0; i < 64; ++i) w.push_back({4 + i, i});
         return w;
       }(),
       {},
       {}},
  };
  return table;
}

class DirectCommands : public ::testing::Test {
 protected:
  LoadedLibrary lib;

  void SetUp() override {
    std::memset(state().CommandBlock, kOldByte, kBlockSize);
    lib.driver().clear_requests();
  }
};

TEST_F(DirectCommands, WriteTheirBytesAndCopyTheResponseBack) {
  for (const DirectCase& c : cases()) {
    SCOPED_TRACE(c.name);
    std::memset(state().CommandBlock, kOldByte, kBlockSize);
    lib.driver().clear_requests();
    Bytes answer = c.response;
    answer.resize(100, 0);
    lib.driver().script(IOCTL_COMMAND, Answer::ok(answer));
    Output out;
    out.fill(kUntouched);
    set_error(1234);

    EXPECT_EQ(c.call(out), 1u);
    EXPECT_EQ(GetLastADError(), ERR_NONE);

    auto sent = lib.driver().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, IOCTL_COMMAND);
    EXPECT_EQ(sent[0].out_size, 100u);
    Bytes expected(100, kOldByte);
    for (auto [at, value] : c.written) expected[at] = static_cast<std::uint8_t>(value);
    EXPECT_EQ(sent[0].in, expected);

    for (std::size_t i = 0; i < out.size(); ++i) {
      std::uint16_t want = i < c.delivered.size() ? c.delivered[i] : kUntouched;
      ASSERT_EQ(out[i], want) << "element " << i;
    }
  }
}

TEST(DirectCommandFailures, LeaveTheOutputUntouched) {
  for (bool absent : {true, false}) {
    LoadedLibrary failing(0, 10, absent);
    for (const DirectCase& c : cases()) {
      SCOPED_TRACE(c.name + (absent ? " absent" : " refused"));
      failing.driver().script(IOCTL_COMMAND, Answer::refuse(4097));
      Output out;
      out.fill(kUntouched);
      EXPECT_EQ(c.call(out), 0u);
      EXPECT_EQ(GetLastADError(), absent ? ERR_DEVICE_NOT_OPEN : 4097);
      for (std::uint16_t v : out) ASSERT_EQ(v, kUntouched);
    }
    if (absent) {
      EXPECT_TRUE(failing.driver().requests().empty());
    }
  }
}

TEST_F(DirectCommands, BytesLeftAloneCarryEarlierCommands) {
  std::memset(state().CommandBlock, 0, kBlockSize);
  ASSERT_EQ(Zor_CounterOut(1, 2, 3, 4), 1u);
  ASSERT_EQ(Zor_SetPGA(9), 1u);
  const std::uint16_t data[] = {0x11, 0x22, 0x33};
  ASSERT_EQ(Zor_USB_Outportb(0x300, 3, data), 1u);
  ASSERT_EQ(Zor_StartAD(), 1u);
  auto sent = lib.driver().requests(IOCTL_COMMAND);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(Bytes(sent[1].in.begin(), sent[1].in.begin() + 5), bytes({5, 9, 1, 2, 3}));
  EXPECT_EQ(Bytes(sent[3].in.begin(), sent[3].in.begin() + 8),
            bytes({7, 3, 0x00, 0x03, 0x11, 0x22, 0x33, 0}));
}

TEST_F(DirectCommands, CountsBeyondTheResponseBlockAreRefusedBeforeAnythingIsSent) {
  struct Cap {
    const char* name;
    std::function<std::uint32_t(std::uint16_t*)> call;
  };
  const Cap caps[] = {
      {"DI 101", [](std::uint16_t* v) { return Zor_DI(101, v); }},
      {"DI 0xFFFF", [](std::uint16_t* v) { return Zor_DI(0xFFFF, v); }},
      {"DI 0x100 (low byte 0)", [](std::uint16_t* v) { return Zor_DI(0x100, v); }},
      {"ADResult 51", [](std::uint16_t* v) { return Zor_ADResult(51, v); }},
      {"ADResult 0x10033", [](std::uint16_t* v) { return Zor_ADResult(0x10033, v); }},
  };
  for (const Cap& cap : caps) {
    SCOPED_TRACE(cap.name);
    std::memset(state().CommandBlock, kOldByte, kBlockSize);
    std::uint16_t out[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(cap.call(out), 0u);
    EXPECT_EQ(GetLastADError(), ERR_COUNT_TOO_LARGE);
    EXPECT_TRUE(lib.driver().requests().empty());
    for (std::uint8_t b : state().CommandBlock) ASSERT_EQ(b, kOldByte);
    for (std::uint16_t v : out) EXPECT_EQ(v, kUntouched);
  }
  // The largest counts the block holds are served.
  std::uint16_t out[100];
  lib.driver().script(IOCTL_COMMAND, Answer::ok(iota_response()));
  EXPECT_EQ(Zor_DI(100, out), 1u);
  EXPECT_EQ(out[99], iota_byte(99));
}

}  // namespace
}  // namespace quenda::test
