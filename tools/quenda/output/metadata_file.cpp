// SPDX-License-Identifier: MIT
#include "output/metadata_file.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "output/metadata_fields.h"
#include "support/error_codes.h"
#include "support/platform.h"

namespace quenda_tool {

std::string metadata_json(const RunMetadata& metadata) {
  nlohmann::json doc = nlohmann::json::object();
  for (const MetadataField& field : metadata_fields(metadata)) {
    std::visit([&](const auto& value) { doc[field.key] = value; }, field.value);
  }
  const std::string simulated = doc.at("simulated");
  if (simulated != "unknown") doc["simulated"] = simulated == "true";
  doc["channel_names"] = channel_names(metadata.channels, metadata.kept);
  return doc.dump(1) + "\n";
}

void write_metadata_file(const std::string& path, const RunMetadata& metadata) {
  const std::string text = metadata_json(metadata);
  const std::string drawing = create_file_beside(path);
  std::FILE* file = drawing.empty() ? nullptr : std::fopen(drawing.c_str(), "wb");
  const bool written =
      file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = file != nullptr && std::fclose(file) == 0;
  if (!written || !closed || !replace_file(drawing, path)) {
    if (!drawing.empty()) remove_file(drawing);
    throw ToolFailure("cannot write the metadata file " + path);
  }
}

}  // namespace quenda_tool
