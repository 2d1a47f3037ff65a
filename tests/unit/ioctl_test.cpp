// SPDX-License-Identifier: MIT
// IOCtl: the locally answered ConfigRecord, the clearing of a 100-by-100 response, and the
// forwarding of every other block with its sizes unchanged.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>

#include "core/library_state.h"
#include "protocol/control_codes.h"
#include "quenda.h"
#include "support/scripted_driver.h"

namespace quenda::test {
namespace {

constexpr std::uint8_t kFill = 0xEE;

using Buffer = std::array<std::uint8_t, 256>;

Buffer filled() {
  Buffer b;
  b.fill(kFill);
  return b;
}

Bytes record_request(const Buffer& out) {
  return Bytes(out.begin(), out.begin() + 100);
}

Bytes expected_with_zero_tail(const char* record_hex) {
  Bytes want = from_hex(record_hex);
  want.resize(100, 0);
  return want;
}

constexpr const char* kModel7Rate10 =
    "20 00 27 00 01 00 A0 86 01 00 0A 00 00 08 00 00 FF 0F 00 00 0B 00 00 00 00 00 00 0A E8 03 "
    "00 27 00 D0 07 00 00 00 00 80 00 49 4A 01";
constexpr const char* kModel0Rate5 =
    "20 00 20 00 10 27 50 C3 00 00 0A 00 00 08 00 00 FF 0F 00 00 0B 00 00 00 00 00 00 0A E8 03 "
    "00 20 00 D0 07 00 00 00 00 80 00 49 4A 01";

TEST(ConfigRecord, AnswersTheProfileWithoutTheDriver) {
  struct Case {
    int model, rate;
    const char* record;
  };
  const Case cases[] = {{7, 10, kModel7Rate10}, {0, 5, kModel0Rate5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    LoadedLibrary lib(c.model, c.rate);
    lib.driver().clear_requests();
    Buffer in = filled();  // bytes after the code carry nothing for the record
    in[0] = 0x80;
    Buffer out = filled();
    set_error(31);
    EXPECT_EQ(IOCtl(100, in.data(), 100, out.data()), 1u);
    EXPECT_EQ(GetLastADError(), ERR_NONE);
    EXPECT_EQ(record_request(out), expected_with_zero_tail(c.record));
    EXPECT_EQ(out[100], kFill);
    EXPECT_TRUE(lib.driver().requests().empty());
  }
}

TEST(ConfigRecord, CarriesScanChannelsModelValueAndRateOfEachCard) {
  struct Case {
    int model, rate;
    std::uint16_t scan_channels, model_value;
    std::uint32_t max_rate;
  };
  const Case cases[] = {
      {8, 1, 37, 1, 10000}, {2, 0x80, 32, 1, 100000},   {0xFF, 3, 39, 1, 30000},
      {5, 0, 39, 1, 0},     {0, 11, 32, 10000, 100000},
  };
  // Everything but these fields is as in the model 7 record.
  const Bytes reference = from_hex(kModel7Rate10);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " rate " << c.rate);
    LoadedLibrary lib(c.model, c.rate);
    Buffer in = {0x80};
    Buffer out = filled();
    ASSERT_EQ(IOCtl(100, in.data(), 100, out.data()), 1u);
    Bytes want = reference;
    want[2] = static_cast<std::uint8_t>(c.scan_channels);
    want[3] = static_cast<std::uint8_t>(c.scan_channels >> 8);
    want[4] = static_cast<std::uint8_t>(c.model_value);
    want[5] = static_cast<std::uint8_t>(c.model_value >> 8);
    for (int i = 0; i < 4; ++i) want[6 + i] = static_cast<std::uint8_t>(c.max_rate >> (8 * i));
    want[31] = want[2];
    want[32] = want[3];
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 44), want);
  }
}

TEST(ConfigRecord, NeedsNoDevice) {
  LoadedLibrary lib(7, 10, /*absent=*/true);
  Buffer in = {0x80};
  Buffer out = filled();
  EXPECT_EQ(IOCtl(100, in.data(), 100, out.data()), 1u);
  EXPECT_EQ(GetLastADError(), ERR_NONE);
  // An unreachable card is model 0 with rate 0.
  Bytes want = from_hex(kModel0Rate5);
  want[6] = want[7] = 0;
  want.resize(100, 0);
  EXPECT_EQ(record_request(out), want);
}

TEST(IOCtl, OtherSizesAreForwardedUnchangedWithoutClearing) {
  struct Sizes {
    std::int32_t in, out;
  };
  const Sizes cases[] = {{100, 99}, {99, 100}, {44, 44}, {1, 200}, {100, 101}, {200, 100}};
  LoadedLibrary lib;
  for (const Sizes& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " x " << c.out);
    lib.driver().clear_requests();
    lib.driver().script(IOCTL_COMMAND, Answer::ok(bytes({1, 2, 3})));
    Buffer in = {0x80, 9, 8};
    Buffer out = filled();
    EXPECT_EQ(IOCtl(c.in, in.data(), c.out, out.data()), 1u);
    auto sent = lib.driver().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, IOCTL_COMMAND);
    EXPECT_EQ(sent[0].in, Bytes(in.begin(), in.begin() + c.in));
    EXPECT_EQ(sent[0].out_size, static_cast<std::uint32_t>(c.out));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], kFill);  // not cleared
  }
}

TEST(IOCtl, FullBlocksAreClearedAndAShortAnswerLeavesZeros) {
  LoadedLibrary lib;
  lib.driver().clear_requests();
  lib.driver().script(IOCTL_COMMAND, Answer::ok(bytes({0x41, 0x42})));
  Buffer in = {5, 6, 7};
  Buffer out = filled();
  set_error(8);
  EXPECT_EQ(IOCtl(100, in.data(), 100, out.data()), 1u);
  EXPECT_EQ(GetLastADError(), ERR_NONE);
  Bytes want(100, 0);
  want[0] = 0x41;
  want[1] = 0x42;
  EXPECT_EQ(record_request(out), want);
  EXPECT_EQ(out[100], kFill);
  auto sent = lib.driver().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].in, record_request(in));
}

TEST(IOCtl, FailuresOfFullBlocksLeaveTheClearedResponse) {
  for (bool absent : {true, false}) {
    SCOPED_TRACE(absent ? "absent" : "refused");
    LoadedLibrary lib(0, 10, absent);
    lib.driver().clear_requests();
    lib.driver().script(IOCTL_COMMAND, Answer::refuse(4200));
    Buffer in = {5};
    Buffer out = filled();
    EXPECT_EQ(IOCtl(100, in.data(), 100, out.data()), 0u);
    EXPECT_EQ(GetLastADError(), absent ? ERR_DEVICE_NOT_OPEN : 4200);
    EXPECT_EQ(record_request(out), Bytes(100, 0));
    EXPECT_EQ(lib.driver().requests().size(), absent ? 0u : 2u);
  }
}

TEST(IOCtl, AbsentDeviceLeavesOtherSizesUntouched) {
  LoadedLibrary lib(0, 10, /*absent=*/true);
  Buffer in = {5};
  Buffer out = filled();
  EXPECT_EQ(IOCtl(100, in.data(), 99, out.data()), 0u);
  EXPECT_EQ(GetLastADError(), ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(out, filled());
}

// One buffer as both in and out still carries the caller's command: it is taken before the
// response is cleared.
TEST(IOCtl, OneBufferAsInAndOutSendsTheCallersCommand) {
  LoadedLibrary lib(7, 10);
  lib.driver().clear_requests();
  lib.driver().script(IOCTL_COMMAND, Answer::ok(bytes({0x61})));
  Buffer block = filled();
  block[0] = 5;
  block[1] = 9;
  EXPECT_EQ(IOCtl(100, block.data(), 100, block.data()), 1u);
  auto sent = lib.driver().requests();
  ASSERT_EQ(sent.size(), 1u);
  Bytes command(100, kFill);
  command[0] = 5;
  command[1] = 9;
  EXPECT_EQ(sent[0].in, command);
  Bytes response(100, 0);
  response[0] = 0x61;
  EXPECT_EQ(record_request(block), response);

  Buffer record = filled();
  record[0] = 0x80;
  EXPECT_EQ(IOCtl(100, record.data(), 100, record.data()), 1u);
  EXPECT_EQ(record_request(record), expected_with_zero_tail(kModel7Rate10));
  EXPECT_EQ(lib.driver().requests().size(), 1u);
}

// A negative size stands for no buffer a caller can have: the request is refused before the
// driver sees it, and the library fails it with the driver's error fetch as for any refusal.
TEST(IOCtl, NegativeSizesAreRefusedBeforeTheDriver) {
  struct Sizes {
    std::int32_t in, out;
  };
  const Sizes cases[] = {{-1, 100}, {100, -1}, {-100, -100}, {INT32_MIN, 4}};
  LoadedLibrary lib;
  for (const Sizes& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " x " << c.out);
    lib.driver().clear_requests();
    Buffer in = {5};
    Buffer out = filled();
    EXPECT_EQ(IOCtl(c.in, in.data(), c.out, out.data()), 0u);
    auto sent = lib.driver().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, IOCTL_GET_LAST_ERROR);
    EXPECT_EQ(out, filled());
  }
}

}  // namespace
}  // namespace quenda::test
