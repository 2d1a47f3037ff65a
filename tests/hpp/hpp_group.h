// SPDX-License-Identifier: MIT
// Each group of the C++ API's tests runs in a process of its own, with the card that
// tests/hpp/CMakeLists.txt gives it; a fixture fails at once when it runs in another group.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quenda_hpp_test {

class GroupTest : public ::testing::Test {
 protected:
  explicit GroupTest(const char* group) : group_(group) {}
  void SetUp() override {
    const char* running = std::getenv("QUENDA_HPP_GROUP");
    ASSERT_TRUE(running != nullptr && group_ == running)
        << "this test needs the card of group " << group_ << ": run it with ctest -R hpp_";
  }

 private:
  std::string group_;
};

}  // namespace quenda_hpp_test
