// SPDX-License-Identifier: MIT
// The rules every front end shares (include/quenda/trigger.hpp, channel_list.hpp,
// quantity.hpp), against the tables in tests/shared that the Python tests read too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quenda.hpp"
#include "shared/shared_cases.h"

namespace {

using nlohmann::json;

quenda::Quantity quantity_named(const std::string& name) {
  if (name == "count") return quenda::Quantity::count;
  if (name == "rate") return quenda::Quantity::rate;
  if (name == "duration") return quenda::Quantity::duration;
  return quenda::Quantity::value;
}

TEST(RuleCases, Quantities) {
  // Held here: a loop over a member of the returned table would outlive the table.
  const json table = quenda_shared::read_cases("quantity_cases.json");
  for (const json& c : table["cases"]) {
    const std::string text = c["text"];
    quenda::Parsed<double> got =
        quenda::parse_quantity(text, quantity_named(c["quantity"]), c.value("signed", false));
    if (c.contains("error")) {
      EXPECT_FALSE(got) << text;
      EXPECT_EQ(got.error, c["error"].get<std::string>()) << text;
    } else {
      ASSERT_TRUE(got) << text << ": " << got.error;
      EXPECT_EQ(*got.value, c["value"].get<double>()) << text;
    }
  }
}

TEST(RuleCases, ChannelLists) {
  // Held here: a loop over a member of the returned table would outlive the table.
  const json table = quenda_shared::read_cases("channel_list_cases.json");
  for (const json& c : table["cases"]) {
    const std::string text = c["text"];
    quenda::Parsed<quenda::ChannelList> got = quenda::parse_channel_list(text, c["card"]);
    if (c.contains("error")) {
      EXPECT_FALSE(got) << text;
      EXPECT_EQ(got.error, c["error"].get<std::string>()) << text;
    } else {
      ASSERT_TRUE(got) << text << ": " << got.error;
      EXPECT_EQ(got.value->channels(), c["kept"].get<std::vector<unsigned>>()) << text;
      EXPECT_EQ(got.value->scanned(), c["scanned"].get<unsigned>()) << text;
    }
  }
}

TEST(RuleCases, TriggerConditions) {
  // Held here: a loop over a member of the returned table would outlive the table.
  const json table = quenda_shared::read_cases("trigger_cases.json");
  for (const json& c : table["conditions"]) {
    const std::string text = c["text"];
    quenda::Parsed<quenda::TriggerCondition> got = quenda::parse_trigger_condition(text);
    if (c.contains("error")) {
      EXPECT_FALSE(got) << text;
      EXPECT_EQ(got.error, c["error"].get<std::string>()) << text;
      continue;
    }
    ASSERT_TRUE(got) << text << ": " << got.error;
    EXPECT_EQ(got.value->channel, c["channel"].get<unsigned>()) << text;
    EXPECT_EQ(quenda::slope_name(got.value->slope), c["slope"].get<std::string>()) << text;
    EXPECT_EQ(got.value->level, c["level"].get<double>()) << text;
    EXPECT_EQ(got.value->hysteresis, c["hysteresis"].get<double>()) << text;
  }
}

TEST(RuleCases, TriggerCaptures) {
  // Held here: a loop over a member of the returned table would outlive the table.
  const json table = quenda_shared::read_cases("trigger_cases.json");
  for (const json& c : table["captures"]) {
    const std::string name = c["name"];
    const quenda::Slope slope =
        c["slope"] == "rising" ? quenda::Slope::rising : quenda::Slope::falling;
    quenda::TriggeredCapture<double> capture(
        quenda::EdgeDetector(slope, c["level"], c["hysteresis"]), 1, c["pre"], c["post"]);
    std::vector<std::uint64_t> positions;
    std::vector<double> values;
    unsigned inside = 0;
    for (const json& block : c["blocks"]) {
      const std::vector<double> samples = block["values"];
      if (!block.value("gap_exact", true)) inside += capture.uncertain_gap(block["first"]);
      capture.feed(
          block["first"], samples.data(), samples.size(), [](const double* s) { return *s; },
          [&](std::uint64_t first, const double* scans, std::uint64_t n) {
            for (std::uint64_t k = 0; k < n; ++k) {
              positions.push_back(first + k);
              values.push_back(scans[k]);
            }
          });
    }
    EXPECT_EQ(capture.fired(), c["fired"].get<bool>()) << name;
    if (capture.fired()) {
      EXPECT_EQ(capture.trigger_index(), c["index"].get<std::uint64_t>()) << name;
      EXPECT_TRUE(capture.complete()) << name;
    }
    EXPECT_EQ(positions, c["positions"].get<std::vector<std::uint64_t>>()) << name;
    EXPECT_EQ(values, c["values"].get<std::vector<double>>()) << name;
    EXPECT_EQ(capture.lost_before(), c["lost_before"].get<std::uint64_t>()) << name;
    EXPECT_EQ(capture.lost_before_exact(), c.value("lost_before_exact", true)) << name;
    EXPECT_EQ(capture.lost_after(), c["lost_after"].get<std::uint64_t>()) << name;
    EXPECT_EQ(inside, c.value("uncertain_inside", 0u)) << name;
  }
}

TEST(RuleCases, TriggerTimeouts) {
  // Held here: a loop over a member of the returned table would outlive the table.
  const json table = quenda_shared::read_cases("trigger_cases.json");
  for (const json& c : table["timeouts"]) {
    EXPECT_EQ(quenda::trigger_timeout_scans(c["seconds"], c["per_channel_rate"]),
              c["scans"].get<std::uint64_t>())
        << c.dump();
  }
}

// A capture fed after it is complete hands on nothing more, and a block seen again (the
// same positions) is not taken twice.
TEST(RuleCases, CaptureTakesEachPositionOnce) {
  quenda::TriggeredCapture<double> capture(quenda::EdgeDetector(quenda::Slope::rising, 1, 0), 1, 0,
                                           2);
  std::vector<std::uint64_t> positions;
  auto emit = [&](std::uint64_t first, const double*, std::uint64_t n) {
    for (std::uint64_t k = 0; k < n; ++k) positions.push_back(first + k);
  };
  auto value = [](const double* s) { return *s; };
  const double a[] = {0, 5}, b[] = {5, 5};
  capture.feed(0, a, 2, value, emit);
  capture.feed(0, a, 2, value, emit);
  capture.feed(2, b, 2, value, emit);
  capture.feed(4, b, 2, value, emit);
  EXPECT_EQ(positions, (std::vector<std::uint64_t>{1, 2}));
}

}  // namespace
