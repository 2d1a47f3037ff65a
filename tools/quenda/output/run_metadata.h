// SPDX-License-Identifier: MIT
// The metadata that travels with a run's samples: the comment lines at the top of its CSV
// (metadata_fields.h names it for the other formats, metadata_file.h beside .npy and bin).
#ifndef QUENDA_TOOL_RUN_METADATA_H
#define QUENDA_TOOL_RUN_METADATA_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quenda/provenance.hpp"
#include "support/sample_units.h"

namespace quenda_tool {

// A trigger as it came out: the facts every output that carries metadata records.
struct TriggerFacts {
  std::string asked;  // "ch0 rising through 2.5 V, hysteresis 0 V"
  bool fired = false;
  std::uint64_t index = 0;        // the trigger sample's position in the run (scans from the start)
  double time_s = 0;              // index / per-channel rate
  std::uint64_t pretrigger = 0;   // scans before it (the row of the trigger sample)
  std::uint64_t lost_before = 0;  // scans lost while waiting
  bool lost_before_exact = true;  // false: a gap before it not measured, index and lost the least
  std::uint64_t lost_after = 0;   // scans of the capture lost after it
  bool lost_after_exact = true;   // false: a gap in it was not measured, lost_after the least
  double timeout_s = 0;           // 0: none
};

struct RunMetadata {
  std::chrono::system_clock::time_point start;
  std::string card_name;
  int model_value = 0;
  unsigned channels = 1;  // the columns (the kept channels)
  unsigned scans_per_block = 0;
  int requested_rate = 0;
  double asked_per_channel = 0;  // --per-channel-rate, or 0
  double per_channel_rate = 0;   // ChannelFrq
  bool raw = false;
  SampleUnits units;
  quenda::Provenance source;
  std::vector<unsigned> kept;  // the card numbers of the columns; empty: 0 to channels - 1
  std::string length;          // how the run's length was asked and what it came to, or empty
  std::optional<TriggerFacts> trigger;
};

// "ch0 rising through 2.5 V, hysteresis 0 V"; the sentence about what it did.
// The channels the card scans: 0 up to the highest kept.
unsigned scanned_channels(const RunMetadata& metadata);

std::string trigger_outcome_text(const TriggerFacts& trigger);

// "# key: value" lines, each ending in a line feed.
std::string csv_comment_lines(const RunMetadata& metadata);

// "ZOR3816 (simulated card)", "ZOR3816 (card driver)", "ZOR3816 (source unknown)": the card
// by its own name and where the samples come from, for titles and headers.
std::string card_and_source(const std::string& card_name, const quenda::Provenance& source);

}  // namespace quenda_tool

#endif
