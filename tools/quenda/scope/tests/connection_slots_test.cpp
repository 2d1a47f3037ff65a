// SPDX-License-Identifier: MIT
// Whom a new connection takes its slot from: the stranger that has waited longest for its
// headers; a page's connection (it showed the token) only when every slot is taken; nobody
// being answered.
#include "scope/connection_slots.h"

#include <gtest/gtest.h>

#include <array>

namespace quenda_scope_tests {
namespace {

using quenda_tool::ConnectionSlots;
using quenda_tool::SlotHolder;

struct Holder : SlotHolder {
  void evict() override { evicted = true; }
  bool evicted = false;
};

// Four slots, one kept for pages: three strangers fit.
class Slots : public ::testing::Test {
 protected:
  ConnectionSlots slots{4, 1};
  std::array<Holder, 8> c;
};

TEST_F(Slots, ANewStrangerDisplacesTheStrangerWaitingLongest) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(slots.admit(c[i]));
  slots.waiting(c[0]);  // c[0] began a new wait (a second request): c[1] has waited longest
  ASSERT_TRUE(slots.admit(c[3]));
  EXPECT_TRUE(c[1].evicted);
  EXPECT_FALSE(c[0].evicted || c[2].evicted || c[3].evicted);
  EXPECT_EQ(slots.size(), 3u);
}

TEST_F(Slots, StrangersBeingAnsweredAreKeptAndTheNewOneIsTurnedAway) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(slots.admit(c[i]));
    slots.busy(c[i]);
  }
  EXPECT_FALSE(slots.admit(c[3]));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(c[i].evicted);
}

TEST_F(Slots, APagesConnectionKeepsItsSlotAgainstStrangers) {
  ASSERT_TRUE(slots.admit(c[0]));
  slots.trust(c[0]);
  slots.waiting(c[0]);  // idle between its requests, the longest of all
  for (int i = 1; i < 8; ++i) ASSERT_TRUE(slots.admit(c[i]));
  EXPECT_FALSE(c[0].evicted);
  EXPECT_TRUE(slots.trusted(c[0]));
  EXPECT_FALSE(slots.trusted(c[7]));
  EXPECT_EQ(slots.size(), 4u);  // the page's and three strangers
}

TEST_F(Slots, WithEverySlotAPagesTheIdlePageLongestWaitingGoes) {
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(slots.admit(c[i]));
    slots.trust(c[i]);
  }
  slots.busy(c[0]);
  ASSERT_TRUE(slots.admit(c[4]));
  EXPECT_FALSE(c[0].evicted);
  EXPECT_TRUE(c[1].evicted);
}

TEST_F(Slots, ALeavingConnectionFreesItsSlotOnce) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(slots.admit(c[i]));
  slots.leave(c[0]);
  slots.leave(c[0]);
  EXPECT_EQ(slots.size(), 2u);
  ASSERT_TRUE(slots.admit(c[3]));
  for (const Holder& h : c) EXPECT_FALSE(h.evicted);
}

}  // namespace
}  // namespace quenda_scope_tests
