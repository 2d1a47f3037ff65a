// SPDX-License-Identifier: MIT
// The run's metadata as named values, the one list that the formats with fields of their own
// take it from (HDF5 attributes, the sigrok session's metadata, the stream's retained
// message), so that a field added to RunMetadata is added here once and reaches them all.
#ifndef QUENDA_TOOL_METADATA_FIELDS_H
#define QUENDA_TOOL_METADATA_FIELDS_H

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "output/run_metadata.h"
#include "quenda/run_info.hpp"

namespace quenda_tool {

struct MetadataField {
  std::string key;  // lower case with underscores: "per_channel_rate_hz"
  std::variant<std::string, double, std::int64_t> value;
};

std::vector<MetadataField> metadata_fields(const RunMetadata& metadata);

// The field's value as text (a number in its shortest exact form).
std::string value_text(const MetadataField& field);

// "ch0", "ch1", ...: the names of the scan's channels, as the CSV's columns call them.
using quenda::channel_names;

}  // namespace quenda_tool

#endif
