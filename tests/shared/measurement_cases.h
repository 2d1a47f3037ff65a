// SPDX-License-Identifier: MIT
// The shared table of measurement cases (measurement_cases.json beside this file), for the
// C++ tests of every front end.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace quenda_shared {

inline const nlohmann::json& measurement_cases() {
  static const nlohmann::json cases = [] {
    std::ifstream in(std::string(QUENDA_SOURCE_DIR) + "/tests/shared/measurement_cases.json");
    if (!in) throw std::runtime_error("cannot read tests/shared/measurement_cases.json");
    return nlohmann::json::parse(in);
  }();
  return cases;
}

// The relative tolerance of a computed double against the table's: the table was written
// with 17 significant digits, so a row computed the same way matches to the last bits.
constexpr double kRelative = 1e-12;

}  // namespace quenda_shared
