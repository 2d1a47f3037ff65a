// SPDX-License-Identifier: MIT
// Reads the tool's CSV output back: the header's column names and each row's numbers.
#ifndef QUENDA_TOOL_TESTS_CSV_TABLE_H
#define QUENDA_TOOL_TESTS_CSV_TABLE_H

#include <cstdlib>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace quenda_tool_tests {

struct CsvTable {
  std::vector<std::string> comments;  // the "#" lines before the header, as they are
  std::vector<std::string> columns;
  std::vector<std::vector<double>> rows;
  bool ends_with_newline = false;
  bool well_formed = true;  // every row has as many numbers as the header has columns
};

inline std::vector<std::string> split_commas(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type comma = line.find(',', start);
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

inline CsvTable parse_csv(const std::string& text) {
  CsvTable table;
  table.ends_with_newline = !text.empty() && text.back() == '\n';
  std::vector<std::string> lines = split_lines(text);
  std::size_t first = 0;
  while (first < lines.size() && lines[first].rfind("#", 0) == 0) {
    table.comments.push_back(lines[first++]);
  }
  if (first == lines.size()) return table;
  table.columns = split_commas(lines[first]);
  for (std::size_t i = first + 1; i < lines.size(); ++i) {
    std::vector<double> row;
    for (const std::string& field : split_commas(lines[i])) {
      char* end = nullptr;
      row.push_back(std::strtod(field.c_str(), &end));
      if (field.empty() || *end != '\0') table.well_formed = false;
    }
    if (row.size() != table.columns.size()) table.well_formed = false;
    table.rows.push_back(std::move(row));
  }
  return table;
}

}  // namespace quenda_tool_tests

#endif
