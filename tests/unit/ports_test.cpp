// SPDX-License-Identifier: MIT
// Port access: the 2-byte read request and zeroed result buffer, the 8-byte PortWriteRequest,
// and the error code left by an absent device or a refusing driver.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/library_state.h"
#include "protocol/control_codes.h"
#include "quenda.h"
#include "support/scripted_driver.h"

namespace quenda::test {
namespace {

struct WriteCase {
  const char* name;
  void (*write)(std::uint32_t, std::uint32_t);
  std::uint32_t code;
  std::uint32_t port;
  std::uint32_t value;
  Bytes request;
};

const WriteCase kWrites[] = {
    {"outportb", outportb, IOCTL_PORT_OUT_BYTE, 0x378, 0x1FF,
     bytes({0x78, 0x03, 0, 0, 0xFF, 0, 0, 0})},
    {"outport", outport, IOCTL_PORT_OUT_WORD, 0x378, 0xFFFF0ABC,
     bytes({0x78, 0x03, 0, 0, 0xBC, 0x0A, 0, 0})},
    {"outportdw", outportdw, IOCTL_PORT_OUT_DWORD, 0x378, 0x12345678,
     bytes({0x78, 0x03, 0, 0, 0x78, 0x56, 0x34, 0x12})},
    {"high port bits dropped", outportdw, IOCTL_PORT_OUT_DWORD, 0xABCD0378, 0xFFFFFFFF,
     bytes({0x78, 0x03, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
};

TEST(PortWrites, SendThePortWriteRequest) {
  LoadedLibrary lib;
  for (const WriteCase& c : kWrites) {
    SCOPED_TRACE(c.name);
    lib.driver().clear_requests();
    set_error(77);
    c.write(c.port, c.value);
    EXPECT_EQ(GetLastADError(), ERR_NONE);
    auto sent = lib.driver().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, c.code);
    EXPECT_EQ(sent[0].in, c.request);
    EXPECT_EQ(sent[0].out_size, 0u);
  }
}

struct ReadCase {
  const char* name;
  std::uint32_t (*read)(std::uint32_t);
  std::uint32_t code;
  std::uint32_t out_size;
  Bytes answer;
  std::uint32_t value;
};

std::uint32_t read_byte(std::uint32_t port) {
  return inportb(port);
}
std::uint32_t read_word(std::uint32_t port) {
  return inport(port);
}
std::uint32_t read_dword(std::uint32_t port) {
  return inportdw(port);
}

const ReadCase kReads[] = {
    {"inportb keeps both bytes", read_byte, IOCTL_PORT_IN_BYTE, 2, bytes({0x34, 0x12}), 0x1234},
    {"inportb one-byte answer", read_byte, IOCTL_PORT_IN_BYTE, 2, bytes({0x9C}), 0x9C},
    {"inport", read_word, IOCTL_PORT_IN_WORD, 2, bytes({0xCD, 0xAB}), 0xABCD},
    {"inport no answer bytes", read_word, IOCTL_PORT_IN_WORD, 2, {}, 0},
    {"inportdw", read_dword, IOCTL_PORT_IN_DWORD, 4, bytes({0x78, 0x56, 0x34, 0x12}), 0x12345678},
    {"inportdw three-byte answer", read_dword, IOCTL_PORT_IN_DWORD, 4, bytes({1, 2, 3}), 0x030201},
};

TEST(PortReads, SendThePortAndReturnTheZeroedResultBuffer) {
  LoadedLibrary lib;
  for (const ReadCase& c : kReads) {
    SCOPED_TRACE(c.name);
    lib.driver().clear_requests();
    lib.driver().script(c.code, Answer::ok(c.answer));
    set_error(77);
    EXPECT_EQ(c.read(0xFFFF0378), c.value);
    EXPECT_EQ(GetLastADError(), ERR_NONE);
    auto sent = lib.driver().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, c.code);
    EXPECT_EQ(sent[0].in, bytes({0x78, 0x03}));
    EXPECT_EQ(sent[0].out_size, c.out_size);
  }
}

TEST(PortAccess, AbsentDeviceSendsNothingAndLeavesNotOpen) {
  LoadedLibrary lib(0, 10, /*absent=*/true);
  for (const ReadCase& c : kReads) {
    set_error(77);
    EXPECT_EQ(c.read(0x378), 0u) << c.name;
    EXPECT_EQ(GetLastADError(), ERR_DEVICE_NOT_OPEN) << c.name;
  }
  for (const WriteCase& c : kWrites) {
    set_error(77);
    c.write(c.port, c.value);
    EXPECT_EQ(GetLastADError(), ERR_DEVICE_NOT_OPEN) << c.name;
  }
  EXPECT_TRUE(lib.driver().requests().empty());
}

TEST(PortAccess, RefusalFetchesTheDriversCode) {
  LoadedLibrary lib;
  for (const ReadCase& c : kReads) {
    lib.driver().clear_requests();
    lib.driver().script(c.code, Answer::refuse(4100));
    EXPECT_EQ(c.read(0x378), 0u) << c.name;
    EXPECT_EQ(GetLastADError(), 4100) << c.name;
    auto sent = lib.driver().requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].code, IOCTL_GET_LAST_ERROR);
    EXPECT_EQ(sent[1].out_size, 4u);
  }
  for (const WriteCase& c : kWrites) {
    lib.driver().clear_requests();
    lib.driver().script(c.code, Answer::refuse(4101));
    c.write(c.port, c.value);
    EXPECT_EQ(GetLastADError(), 4101) << c.name;
    auto sent = lib.driver().requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].code, IOCTL_GET_LAST_ERROR);
  }
}

}  // namespace
}  // namespace quenda::test
