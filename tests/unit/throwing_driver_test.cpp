// SPDX-License-Identifier: MIT
// A driver served in process that throws: the in-process device layer is where a C++
// exception of a driver would enter the library, and none may reach an exported function. A
// throwing open is a device that cannot be opened, a throwing request one that is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>

#include "core/library_state.h"
#include "lifecycle/lifecycle.h"
#include "protocol/control_codes.h"
#include "quenda.h"
#include "transport/inprocess/device_driver.h"

namespace quenda::test {
namespace {

class ThrowingSession : public transport::DeviceSession {
 public:
  bool control(std::uint32_t code, const void*, std::uint32_t, void*, std::uint32_t) override {
    if (code == IOCTL_GET_LAST_ERROR) return false;
    throw std::runtime_error("request failed inside the driver");
  }
};

class ThrowingDriver : public transport::DeviceDriver {
 public:
  explicit ThrowingDriver(bool throw_on_open) : throw_on_open_(throw_on_open) {}
  std::unique_ptr<transport::DeviceSession> open(std::string_view) override {
    if (throw_on_open_) throw std::bad_alloc();
    return std::make_unique<ThrowingSession>();
  }

 private:
  bool throw_on_open_;
};

// Installs the driver for one load and unload.
class WithDriver {
 public:
  explicit WithDriver(transport::DeviceDriver& driver) { transport::set_device_driver(&driver); }
  ~WithDriver() {
    library_unload(false);
    transport::set_device_driver(nullptr);
  }
};

TEST(ThrowingDriver, AnOpenThatThrowsIsADeviceThatCannotBeOpened) {
  ThrowingDriver driver(/*throw_on_open=*/true);
  WithDriver installed(driver);
  EXPECT_NO_THROW(library_load());
  EXPECT_EQ(GetLastADError(), ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(state().DeviceHandle, kInvalidHandle);
}

TEST(ThrowingDriver, ARequestThatThrowsIsRefused) {
  ThrowingDriver driver(/*throw_on_open=*/false);
  WithDriver installed(driver);
  EXPECT_NO_THROW(library_load());
  ASSERT_NE(state().DeviceHandle, kInvalidHandle);
  std::uint32_t result = 1;
  EXPECT_NO_THROW(result = Initial(0, 0, 0, 0));
  EXPECT_EQ(result, 0u);
  EXPECT_NO_THROW(result = inportdw(0x378));
  EXPECT_EQ(result, 0u);
}

}  // namespace
}  // namespace quenda::test
