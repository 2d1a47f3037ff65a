// SPDX-License-Identifier: MIT
// The C++ API on cards that fail: absent, not identified at load, refusing requests, and a
// reader too slow for the card.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "hpp_group.h"
#include "quenda.hpp"

namespace {

using namespace std::chrono_literals;
constexpr auto kGenerous = 20s;

class AbsentCardTest : public quenda_hpp_test::GroupTest {
 protected:
  AbsentCardTest() : GroupTest("absent") {}
};

TEST_F(AbsentCardTest, TheCardCannotBeMade) {
  try {
    quenda::Card card;
    FAIL() << "no error";
  } catch (const quenda::Error& error) {
    EXPECT_EQ(error.code(), ERR_DEVICE_NOT_OPEN);
    EXPECT_EQ(error.name(), "ERR_DEVICE_NOT_OPEN");
    EXPECT_STREQ(error.what(),
                 "Initial failed: error 2 (ERR_DEVICE_NOT_OPEN: the card's device could not be "
                 "opened (no card, or no driver))");
  }
}

class UnidentifiedCardTest : public quenda_hpp_test::GroupTest {
 protected:
  UnidentifiedCardTest() : GroupTest("unidentified") {}
};

// A model 7 card whose information request at load was refused: the library keeps the
// profile of an unreachable card, so a rate planned now would be a model 0 card's.
TEST_F(UnidentifiedCardTest, RefusesToPlanOrStartAndSaysWhatToDo) {
  quenda::Card card;  // the device is open and Initial succeeds
  EXPECT_EQ(card.info().max_sample_rate, 0u);
  const std::function<void()> refused[] = {
      [&] { card.plan_rate(4, 1000); },
      [&] { card.acquire({}); },
      [&] { card.snapshot({}, 1s); },
  };
  for (const auto& call : refused) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const quenda::CardNotIdentified& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find("could not be read when the library was loaded"), std::string::npos);
      EXPECT_NE(what.find("load the library again"), std::string::npos) << what;
      EXPECT_EQ(error.code(), ERR_NONE);
    }
  }
  // Nothing was left claimed: the queries still work.
  EXPECT_EQ(card.port_in8(0), 0);
}

class RefusalsTest : public quenda_hpp_test::GroupTest {
 protected:
  RefusalsTest() : GroupTest("refusals") {}
};

// The card refuses the first start without a code, the first ready count with 4101, the
// first read with 4102 and the first stop with 4097; each comes back as its error, and the
// acquisition goes on after the read errors.
TEST_F(RefusalsTest, EachRefusalIsItsError) {
  quenda::Card card;
  try {
    card.acquire({});
    FAIL() << "the start was accepted";
  } catch (const quenda::Error& error) {
    EXPECT_EQ(error.code(), ERR_NONE);
    EXPECT_STREQ(error.what(),
                 "StartIntr failed: the driver refused the request and gave no error code");
  }
  quenda::Acquisition run = card.acquire({});
  try {
    run.wait(kGenerous);
    FAIL() << "the ready count was not refused";
  } catch (const quenda::Error& error) {
    EXPECT_EQ(error.call(), "QueryBuf");
    EXPECT_EQ(error.code(), 4101);
  }
  try {
    run.wait(kGenerous);
    FAIL() << "the read was not refused";
  } catch (const quenda::Error& error) {
    EXPECT_EQ(error.call(), "ADResult");
    EXPECT_EQ(error.name(), "SIM_ERR_NO_BLOCK_READY");
  }
  std::optional<quenda::Block> block = run.wait(kGenerous);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->sequence(), 0);  // the refused read took nothing
  try {
    run.stop();
    FAIL() << "the stop was not refused";
  } catch (const quenda::Error& error) {
    EXPECT_EQ(error.code(), 4097);
  }
  run.stop();  // counts as stopped: nothing more is sent
}

class SlowReaderTest : public quenda_hpp_test::GroupTest {
 protected:
  SlowReaderTest() : GroupTest("slow_reader") {}
};

// Each read takes 20 ms while the card makes a block every 0.1 ms and keeps 4: the reader
// loses blocks, and the header sequence counts them.
TEST_F(SlowReaderTest, LostBlocksAreCounted) {
  quenda::Card card;
  quenda::AcquisitionSettings s;
  s.channels = 1;
  s.rate = 10000;
  s.scans = 10;
  quenda::Acquisition run = card.acquire(s);
  std::uint64_t read = 0, last_position = 0;
  for (; read < 10; ++read) {
    std::optional<quenda::Block> block = run.wait(kGenerous);
    ASSERT_TRUE(block.has_value());
    if (read > 0) {
      EXPECT_GT(block->position(), last_position);
    }
    last_position = block->position();
    EXPECT_EQ(block->position() & 0xFFFF, block->sequence());
    EXPECT_EQ(block->lost(), block->position() - read);
  }
  EXPECT_GT(run.lost(), 0u);
  EXPECT_EQ(run.lost(), last_position + 1 - read);
}

}  // namespace
