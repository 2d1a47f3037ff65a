// SPDX-License-Identifier: MIT
// A notification slot is replaced as a whole: a pass that reads a slot while RegisterNotify
// rewrites it on another thread sees one registration or the other, never a mix of fields.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "acquisition/notify_slots.h"
#include "quenda.h"
#include "support/scripted_driver.h"

namespace quenda::test {
namespace {

TEST(NotifySlotAsAUnit, AReadDuringRegisterNotifyNeverMixesTwoEntries) {
  LoadedLibrary lib;
  ASSERT_EQ(RegisterNotify(2, 1, 1, 1, 1), 1u);
  std::atomic<bool> reading{true};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    for (std::intptr_t v = 2; reading.load(); v = v == 2 ? 3 : 2) {
      RegisterNotify(2, v, static_cast<std::uint32_t>(v), static_cast<std::uintptr_t>(v), v);
      writes.fetch_add(1);
    }
  });
  // Reads go on until the writer has rewritten the slot many times meanwhile.
  int mixed = 0;
  for (int i = 0; i < 100000 || writes.load() < 100000; ++i) {
    const NotifyTarget t = read_notify_slot(2);
    if (static_cast<std::intptr_t>(t.message) != t.window ||
        static_cast<std::intptr_t>(t.w_param) != t.window || t.l_param != t.window) {
      ++mixed;
    }
  }
  reading.store(false);
  writer.join();
  EXPECT_EQ(mixed, 0);
}

}  // namespace
}  // namespace quenda::test
