// SPDX-License-Identifier: MIT
// The C++ API against the shared table of measurement cases (tests/shared), on the
// simulated card of each model: volts at every gain and full scale, gain factors, channel
// limits, rate plans and refused rates, and provenance from a library's mark.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "quenda.hpp"
#include "shared/measurement_cases.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using quenda_shared::kRelative;
using quenda_shared::measurement_cases;

// Runs in the groups table_model<N> (tests/hpp/CMakeLists.txt), each with the card of model
// N; the rows of other models are left to their groups.
class MeasurementTable : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* model = std::getenv("QUENDA_TABLE_MODEL");
    ASSERT_TRUE(model != nullptr) << "run it with ctest -R hpp_table";
    model_ = std::atoi(model);
  }
  bool this_model(const json& row) const { return row.at("model").get<int>() == model_; }
  int model_ = 0;
};

void expect_close(double got, double want, const std::string& what) {
  EXPECT_NEAR(got, want, std::fabs(want) * kRelative + 1e-300) << what;
}

TEST_F(MeasurementTable, VoltsAtEveryGainAndFullScale) {
  if (model_ != 0) GTEST_SKIP() << "the card's model plays no part: run on model 0";
  quenda::Card card;
  const json& cases = measurement_cases();
  ASSERT_EQ(card.info().zero_code, cases.at("zero_code").get<double>());
  ASSERT_EQ(card.info().full_scale_code, cases.at("full_scale_code").get<double>());
  quenda::AcquisitionSettings s;
  s.scans = 5;
  s.rate = 100000;
  for (const json& row : cases.at("volts")) {
    const auto gain = row.at("gain").get<unsigned>();
    s.full_scale = row.at("full_scale").get<double>();
    card.set_gain(gain);  // the run takes the gain set last
    const quenda::Snapshot snap = card.snapshot(s, 20s);
    EXPECT_EQ(snap.info.units.gain, gain);
    EXPECT_EQ(snap.info.unit, "V");
    expect_close(snap.info.units.value(row.at("code").get<double>()), row.at("volts").get<double>(),
                 row.dump());
  }
  card.set_gain(1);
}

TEST_F(MeasurementTable, GainFactorsAndTheirCodes) {
  if (model_ != 0) GTEST_SKIP() << "the card's model plays no part: run on model 0";
  quenda::Card card;
  for (const json& row : measurement_cases().at("gains")) {
    EXPECT_EQ(quenda::gain_code(row.at("factor").get<unsigned>()), row.at("code").get<int>());
    card.set_gain(row.at("factor").get<unsigned>());
    EXPECT_EQ(quenda::Card::gain(), row.at("factor").get<unsigned>());
  }
  for (const json& refused : measurement_cases().at("refused_gains")) {
    const int factor = refused.get<int>();
    try {
      card.set_gain(static_cast<unsigned>(factor));
      ADD_FAILURE() << "gain " << factor << " accepted";
    } catch (const quenda::InvalidArgument& error) {
      EXPECT_NE(std::string(error.what()).find("gain: "), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("1, 2, 4 or 8"), std::string::npos);
    }
    EXPECT_EQ(quenda::Card::gain(), 8u) << "a refused gain changes nothing";
  }
  card.set_gain(1);
}

TEST_F(MeasurementTable, ChannelLimitOfTheModel) {
  quenda::Card card;
  int rows = 0;
  for (const json& row : measurement_cases().at("channel_limits")) {
    if (!this_model(row)) continue;
    ++rows;
    const int limit = row.at("scan_channels").get<int>();
    EXPECT_EQ(card.info().scan_channels, limit);
    EXPECT_GT(card.plan_card_rate(limit, 1000).per_channel_hz, 0);
    for (int refused : {limit + 1, 0, -1, 64}) {
      try {
        card.plan_card_rate(refused, 1000);
        ADD_FAILURE() << refused << " channels accepted";
      } catch (const quenda::InvalidArgument& error) {
        EXPECT_NE(std::string(error.what()).find("give 1 to " + std::to_string(limit)),
                  std::string::npos)
            << error.what();
      }
    }
    quenda::AcquisitionSettings s;
    s.channels = static_cast<std::uint16_t>(limit + 1);
    EXPECT_THROW(card.acquire(s), quenda::InvalidArgument);
    EXPECT_THROW(card.snapshot(s, 1s), quenda::InvalidArgument);
  }
  EXPECT_EQ(rows, 1) << "model " << model_ << " has no row";
}

TEST_F(MeasurementTable, RatePlansOfTheModel) {
  quenda::Card card;
  int rows = 0;
  for (const json& row : measurement_cases().at("rate_plans")) {
    if (!this_model(row)) continue;
    ++rows;
    const auto channels = row.at("channels").get<std::int32_t>();
    const quenda::RatePlan plan =
        row.contains("rate")
            ? card.plan_card_rate(channels, row.at("rate").get<std::int32_t>())
            : card.plan_per_channel_rate(channels, row.at("per_channel_hz").get<double>());
    const json& expect = row.at("expect");
    EXPECT_EQ(plan.rate, expect.at("rate").get<std::int32_t>()) << row.dump();
    expect_close(plan.per_channel_hz, expect.at("per_channel_hz").get<double>(), row.dump());
    EXPECT_EQ(plan.rate_is_per_channel, expect.at("rate_is_per_channel").get<bool>());
    EXPECT_EQ(plan.channels, channels);
  }
  EXPECT_GT(rows, 0) << "model " << model_ << " has no row";
}

TEST_F(MeasurementTable, RefusedRates) {
  quenda::Card card;
  for (const json& row : measurement_cases().at("refused_rates")) {
    if (row.contains("model") && !this_model(row)) continue;
    const auto channels = row.at("channels").get<std::int32_t>();
    quenda::AcquisitionSettings s;
    s.channels = static_cast<std::uint16_t>(channels);
    if (row.contains("rate")) {
      s.rate = row.at("rate").get<std::int32_t>();
      EXPECT_THROW(card.plan_card_rate(channels, s.rate), quenda::InvalidArgument) << row.dump();
    } else {
      s.per_channel_rate = row.at("per_channel_hz").get<double>();
      EXPECT_THROW(card.plan_per_channel_rate(channels, s.per_channel_rate),
                   quenda::InvalidArgument)
          << row.dump();
    }
    // In the settings, a per-channel rate of 0 is none given (the rate is used).
    if (row.contains("rate") || s.per_channel_rate != 0) {
      EXPECT_THROW(card.acquire(s), quenda::InvalidArgument) << row.dump();
    }
  }
}

TEST_F(MeasurementTable, ProvenanceFromTheMarkAndQuendaDevice) {
  if (model_ != 0) GTEST_SKIP() << "the card's model plays no part: run on model 0";
  for (const json& row : measurement_cases().at("provenance")) {
    auto text = [&row](const char* key) -> std::optional<std::string_view> {
      if (row.at(key).is_null()) return std::nullopt;
      return row.at(key).get_ref<const std::string&>();
    };
    const quenda::Provenance p = quenda::provenance_from(text("mark"), text("device"));
    EXPECT_EQ(p.transport, row.at("transport").is_null() ? "" : row.at("transport").get<std::string>())
        << row.dump();
    EXPECT_EQ(quenda::simulated_word(p.simulated), row.at("simulated").get<std::string>())
        << row.dump();
  }
}

// Over the library marked as a build for the card's driver (group driver_build): what a run
// says of its source, by the library's default and by QUENDA_DEVICE.
TEST(DriverBuild, TheRunSaysTheCardIsNotSimulated) {
  const char* device = std::getenv("QUENDA_DEVICE");
  ASSERT_TRUE(std::getenv("QUENDA_HPP_GROUP") != nullptr &&
              std::string(std::getenv("QUENDA_HPP_GROUP")) == "driver_build")
      << "run it with ctest -R hpp_driver_build";
  quenda::Card card;
  quenda::AcquisitionSettings s;
  s.scans = 5;
  s.rate = 100000;
  const quenda::Snapshot snap = card.snapshot(s, 20s);
  const bool chosen = device != nullptr && *device != '\0';
  EXPECT_EQ(snap.info.simulated, chosen ? quenda::Simulated::yes : quenda::Simulated::no);
  EXPECT_EQ(snap.info.source.describe(), chosen ? "simulated card (QUENDA_DEVICE)"
                                                : "card driver (the library's default)");
}

}  // namespace
