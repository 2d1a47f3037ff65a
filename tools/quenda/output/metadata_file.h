// SPDX-License-Identifier: MIT
// The metadata of the formats without room for it (.npy, bin): a JSON file beside the
// output, FILE.json, with the fields of metadata_fields.h ("simulated" as true, false or
// "unknown") and the channels' names.
#ifndef QUENDA_TOOL_METADATA_FILE_H
#define QUENDA_TOOL_METADATA_FILE_H

#include <string>

#include "output/run_metadata.h"

namespace quenda_tool {

std::string metadata_json(const RunMetadata& metadata);

// Writes metadata_json to path, replacing it whole; throws ToolFailure.
void write_metadata_file(const std::string& path, const RunMetadata& metadata);

}  // namespace quenda_tool

#endif
