// SPDX-License-Identifier: MIT
// The one table of error codes: it agrees with the constants of quenda.h and of the
// simulated card, with the README's table and the simulated card's documentation, and
// quenda::Error reports each code by it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quenda.hpp"
#include "sim/card/sim_errors.h"

namespace {

// The codes of quenda.h, by name.
const std::map<std::string, std::int32_t> kLibraryCodes = {
    {"ERR_NONE", ERR_NONE},
    {"ERR_DEVICE_NOT_OPEN", ERR_DEVICE_NOT_OPEN},
    {"ERR_NOT_INITIALIZED", ERR_NOT_INITIALIZED},
    {"ERR_BAD_P1", ERR_BAD_P1},
    {"ERR_TOO_FEW_SCANS", ERR_TOO_FEW_SCANS},
    {"ERR_NO_CHANNELS", ERR_NO_CHANNELS},
    {"ERR_BAD_SLOT", ERR_BAD_SLOT},
    {"ERR_RATE_TOO_LOW", ERR_RATE_TOO_LOW},
    {"ERR_RATE_TOO_HIGH", ERR_RATE_TOO_HIGH},
    {"ERR_NO_NEW_BLOCK", ERR_NO_NEW_BLOCK},
    {"ERR_COUNT_TOO_LARGE", ERR_COUNT_TOO_LARGE},
    {"ERR_BLOCK_TOO_LARGE", ERR_BLOCK_TOO_LARGE},
};

// The simulated card's codes, by name, as the card itself defines them.
const std::map<std::string, std::int32_t> kCardCodes = {
    {"SIM_ERR_UNKNOWN_CONTROL_CODE", quenda::sim::SIM_ERR_UNKNOWN_CONTROL_CODE},
    {"SIM_ERR_UNKNOWN_COMMAND", quenda::sim::SIM_ERR_UNKNOWN_COMMAND},
    {"SIM_ERR_INPUT_TOO_SHORT", quenda::sim::SIM_ERR_INPUT_TOO_SHORT},
    {"SIM_ERR_OUTPUT_TOO_SMALL", quenda::sim::SIM_ERR_OUTPUT_TOO_SMALL},
    {"SIM_ERR_BAD_ARGUMENT", quenda::sim::SIM_ERR_BAD_ARGUMENT},
    {"SIM_ERR_NO_BLOCK_READY", quenda::sim::SIM_ERR_NO_BLOCK_READY},
    {"SIM_ERR_BLOCK_TOO_LARGE", quenda::sim::SIM_ERR_BLOCK_TOO_LARGE},
    {"SIM_ERR_BAD_GEOMETRY", quenda::sim::SIM_ERR_BAD_GEOMETRY},
    {"SIM_ERR_NO_RESOURCES", quenda::sim::SIM_ERR_NO_RESOURCES},
};

std::string read_file(const std::string& relative) {
  std::ifstream in(std::string(QUENDA_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The cells of a Markdown table row "| a | b | c |", or nothing for another line.
std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> found;
  if (line.size() < 4 || line.compare(0, 2, "| ") != 0 || line.back() != '|') return found;
  std::size_t at = 2;
  for (std::size_t end; (end = line.find(" |", at)) != std::string::npos; at = end + 3) {
    found.push_back(line.substr(at, end - at));
    if (end + 2 >= line.size()) break;
  }
  return found;
}

// The rows "| code | NAME | meaning |" of a Markdown table whose name is an error code's
// (backquotes around it allowed), by code.
std::map<std::int32_t, std::pair<std::string, std::string>> table_rows(const std::string& text) {
  std::map<std::int32_t, std::pair<std::string, std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> row = cells(line);
    if (row.size() != 3 || row[0].empty() ||
        row[0].find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::string name = row[1];
    if (name.size() > 2 && name.front() == '`' && name.back() == '`') {
      name = name.substr(1, name.size() - 2);
    }
    if (name.rfind("ERR_", 0) != 0 && name.rfind("SIM_ERR_", 0) != 0) continue;
    rows[std::stoi(row[0])] = {name, row[2]};
  }
  return rows;
}

TEST(ErrorTable, EveryConstantOfTheHeaderAndTheCardIsInTheTableOnceUnderItsName) {
  std::map<std::string, std::int32_t> all = kLibraryCodes;
  all.insert(kCardCodes.begin(), kCardCodes.end());
  ASSERT_EQ(std::size(quenda::kErrorCodes), all.size());
  for (const quenda::ErrorCode& entry : quenda::kErrorCodes) {
    auto known = all.find(std::string(entry.name));
    ASSERT_NE(known, all.end()) << entry.name;
    EXPECT_EQ(entry.code, known->second) << entry.name;
    EXPECT_EQ(quenda::find_error_code(entry.code), &entry) << entry.name;
    EXPECT_FALSE(entry.meaning.empty()) << entry.name;
  }
  EXPECT_EQ(quenda::find_error_code(4106), nullptr);
}

TEST(ErrorTable, TheReadmeTableIsTheTable) {
  auto rows = table_rows(read_file("README.md"));
  ASSERT_EQ(rows.size(), std::size(quenda::kErrorCodes)) << "README.md's table of codes";
  for (const quenda::ErrorCode& entry : quenda::kErrorCodes) {
    ASSERT_EQ(rows.count(entry.code), 1u) << entry.code << " is missing from README.md";
    EXPECT_EQ(rows[entry.code].first, entry.name);
    EXPECT_EQ(rows[entry.code].second, entry.meaning) << entry.name;
  }
}

TEST(ErrorTable, TheSimulatedCardsDocumentNamesItsCodesAsTheTable) {
  auto rows = table_rows(read_file("docs/simulated-card.md"));
  ASSERT_EQ(rows.size(), kCardCodes.size());
  for (const auto& [code, row] : rows) {
    const quenda::ErrorCode* entry = quenda::find_error_code(code);
    ASSERT_NE(entry, nullptr) << code;
    EXPECT_EQ(row.first, entry->name);
  }
}

struct ErrorCase {
  std::int32_t code;
  const char* name;
  const char* what;
};

TEST(ErrorTable, AnErrorCarriesItsCodeNameMeaningAndMessage) {
  const ErrorCase cases[] = {
      {ERR_NOT_INITIALIZED, "ERR_NOT_INITIALIZED",
       "StartIntr failed: error 3 (ERR_NOT_INITIALIZED: Initial has not succeeded)"},
      {ERR_BLOCK_TOO_LARGE, "ERR_BLOCK_TOO_LARGE",
       "StartIntr failed: error 20 (ERR_BLOCK_TOO_LARGE: more than 65535 scans, or a block too "
       "large for 32-bit sizes)"},
      {4103, "SIM_ERR_BLOCK_TOO_LARGE",
       "StartIntr failed: error 4103 (SIM_ERR_BLOCK_TOO_LARGE: the block is larger than the "
       "card handles)"},
      {12345, "", "StartIntr failed: error 12345 (0x3039: a code of the card's driver)"},
      {-1, "", "StartIntr failed: error -1 (0xFFFFFFFF: a code of the card's driver)"},
      {ERR_NONE, "", "StartIntr failed: the driver refused the request and gave no error code"},
  };
  for (const ErrorCase& c : cases) {
    const quenda::Error error("StartIntr", c.code);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.name(), c.name) << c.code;
    EXPECT_STREQ(error.what(), c.what);
    EXPECT_EQ(error.call(), "StartIntr");
    EXPECT_NE(std::string(error.what()).find(std::string(error.meaning())), std::string::npos);
  }
}

}  // namespace
