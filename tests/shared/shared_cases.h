// SPDX-License-Identifier: MIT
// The shared tables of cases (the .json files beside this file), for the C++ tests of every
// front end; the Python package's tests read the same files.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace quenda_shared {

// The table tests/shared/NAME, read once.
inline nlohmann::json read_cases(const std::string& name) {
  std::ifstream in(std::string(QUENDA_SOURCE_DIR) + "/tests/shared/" + name);
  if (!in) throw std::runtime_error("cannot read tests/shared/" + name);
  return nlohmann::json::parse(in);
}

}  // namespace quenda_shared
