// The metadata that travels with a run's samples: the comment lines at the top of its CSV
// (metadata_fields.h names it for the other formats, metadata_file.h beside .npy and bin).
#ifndef QUENDA_TOOL_RUN_METADATA_H
#define QUENDA_TOOL_RUN_METADATA_H

#include <chrono>
#include <string>

#include "quenda/provenance.hpp"
#include "support/sample_units.h"

namespace quenda_tool {

struct RunMetadata {
  std::chrono::system_clock::time_point start;
  std::string card_name;
  int model_value = 0;
  unsigned channels = 1;
  unsigned scans_per_block = 0;
  int requested_rate = 0;
  double asked_per_channel = 0;  // --per-channel-rate, or 0
  double per_channel_rate = 0;   // ChannelFrq
  bool raw = false;
  SampleUnits units;
  quenda::Provenance source;
};

// "# key: value" lines, each ending in a line feed.
std::string csv_comment_lines(const RunMetadata& metadata);

// "ZOR3816 (simulated card)", "ZOR3816 (card driver)", "ZOR3816 (source unknown)": the card
// by its own name and where the samples come from, for titles and headers.
std::string card_and_source(const std::string& card_name, const quenda::Provenance& source);

}  // namespace quenda_tool

#endif
