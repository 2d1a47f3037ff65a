// SPDX-License-Identifier: MIT
#include "output/metadata_fields.h"

#include "support/format.h"
#include "support/tool_version.h"

namespace quenda_tool {

std::vector<MetadataField> metadata_fields(const RunMetadata& m) {
  std::vector<MetadataField> fields{
      {"writer", tool_version_text() + " acquire"},
      {"start_time", utc_time_iso8601(m.start)},
      {"card", m.card_name},
      {"source", m.source.describe()},
      {"simulated", std::string(quenda::simulated_word(m.source.simulated))},
      {"model_value", std::int64_t{m.model_value}},
      {"channels", std::int64_t{m.channels}},
      {"per_channel_rate_hz", m.per_channel_rate},
      {"requested_rate", std::int64_t{m.requested_rate}},
      {"scans_per_block", std::int64_t{m.scans_per_block}},
      {"values", m.raw ? std::string("raw") : std::string("calibrated")},
      {"gain", std::int64_t{m.units.gain()}},
      {"unit", std::string(m.units.unit())},
      {"unit_description", m.units.describe()},
  };
  if (m.asked_per_channel > 0) fields.push_back({"asked_per_channel_rate_hz", m.asked_per_channel});
  if (!m.kept.empty()) {
    fields.push_back({"scanned_channels", std::int64_t{scanned_channels(m)}});
  }
  if (!m.length.empty()) fields.push_back({"length", m.length});
  if (m.trigger) {
    const TriggerFacts& t = *m.trigger;
    fields.push_back({"trigger", t.asked});
    fields.push_back({"trigger_fired", std::int64_t{t.fired}});
    if (t.fired) {
      fields.push_back({"trigger_index", static_cast<std::int64_t>(t.index)});
      fields.push_back({"trigger_time_s", t.time_s});
      fields.push_back({"trigger_row", static_cast<std::int64_t>(t.pretrigger)});
      // 0: a gap before the trigger was not measured; lost, index and time are the least
      fields.push_back({"trigger_lost_before", static_cast<std::int64_t>(t.lost_before)});
      fields.push_back({"trigger_lost_before_exact", std::int64_t{t.lost_before_exact}});
    }
  }
  if (m.units.volts()) {
    // volts = volts_at_code_0 + code * volts_per_code
    fields.push_back({"volts_per_code", m.units.volts_per_code()});
    fields.push_back({"volts_at_code_0", m.units.value(0)});
  }
  return fields;
}

std::string value_text(const MetadataField& field) {
  if (const auto* s = std::get_if<std::string>(&field.value)) return *s;
  if (const auto* d = std::get_if<double>(&field.value)) return format_number(*d);
  return std::to_string(std::get<std::int64_t>(field.value));
}

}  // namespace quenda_tool
