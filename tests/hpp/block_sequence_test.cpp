// SPDX-License-Identifier: MIT
// quenda::BlockSequence against the table of cases that the Python package's tests read too.
#include "quenda/block_sequence.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

TEST(BlockSequenceTable, EveryCaseOfTheSharedTable) {
  std::ifstream file(QUENDA_SOURCE_DIR "/tests/shared/block_sequence_cases.json");
  ASSERT_TRUE(file) << "the shared table of cases is missing";
  const nlohmann::json table = nlohmann::json::parse(file);
  ASSERT_FALSE(table.at("cases").empty());
  for (const nlohmann::json& c : table.at("cases")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    quenda::BlockSequence sequence(c.at("block_seconds").get<double>());
    sequence.started(c.value("start_seconds", 0.0));
    std::vector<std::uint64_t> positions;
    for (const nlohmann::json& read : c.at("reads")) {
      const double read_seconds = read.size() > 3 ? read.at(3).get<double>() : 0.0;
      positions.push_back(sequence.take(read.at(0).get<std::uint16_t>(), read.at(1).get<double>(),
                                        read.at(2).get<std::uint32_t>(), read_seconds));
    }
    EXPECT_EQ(positions, c.at("positions").get<std::vector<std::uint64_t>>());
    EXPECT_EQ(sequence.lost(), c.at("lost").get<std::uint64_t>());
    EXPECT_EQ(sequence.lost_exact(), c.at("lost_exact").get<bool>());
    EXPECT_EQ(sequence.positions(), positions.back() + 1);
  }
}

}  // namespace
