// SPDX-License-Identifier: MIT
// The shipped library's dynamic symbol table holds exactly the 34 functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "e2e/quenda_so.h"

namespace quenda::e2e {
namespace {

std::set<std::string> defined_dynamic_symbols(const std::string& path) {
  std::set<std::string> names;
  std::string command = "nm -D --defined-only '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  pclose(pipe);
  return names;
}

TEST(Exports, DynamicSymbolsAreExactlyTheInterface) {
  std::set<std::string> expected;
#define QUENDA_SO_NAME(name) expected.insert(#name);
  QUENDA_SO_FUNCTIONS(QUENDA_SO_NAME)
#undef QUENDA_SO_NAME
  ASSERT_EQ(expected.size(), 34u);
  EXPECT_EQ(defined_dynamic_symbols(quenda_so_path()), expected);
}

}  // namespace
}  // namespace quenda::e2e
