// SPDX-License-Identifier: MIT
#include "scope/server_messages.h"

#include <nlohmann/json.hpp>

#include "output/channel_colours.h"
#include "quenda/measurement.hpp"
#include "support/format.h"

namespace quenda_tool {
namespace {

using nlohmann::json;

json settings_json(const RunSettings& s) {
  return {{"channels", s.channels}, {"rate", s.rate}, {"scans", s.scans}, {"raw", s.raw}};
}

json optional_json(const std::optional<unsigned>& v) {
  return v ? json(*v) : json(nullptr);
}

json colours_json() {
  json colours = json::array();
  for (const Rgb& c : kChannelColours)
    colours.push_back(format_text("#%02x%02x%02x", c.r, c.g, c.b));
  return colours;
}

}  // namespace

std::string hello_message(const CardFacts& card, unsigned frame_rate) {
  json m = {
      {"type", "hello"},
      {"card",
       {{"name", card.name},
        {"source", card.source},
        {"simulated", card.simulated},
        {"scan_channels", card.scan_channels},
        {"zero_code", card.zero_code},
        {"full_scale_code", card.full_scale_code}}},
      {"full_scale_volts", card.full_scale_volts > 0 ? json(card.full_scale_volts) : json(nullptr)},
      {"analog_outputs", 4},
      {"digital_lines", 8},
      {"channel_colours", colours_json()},
      {"frame_rate", frame_rate}};
  return m.dump();
}

std::string status_message(const RunStatus& s, const ServerCounts& counts) {
  json statistics = json::array();
  // In codes; the page shows them in its unit. The RMS is about the mean (AC RMS).
  for (const quenda::CodeSums& sums : s.run_statistics) {
    const quenda::ChannelStatistics c = quenda::channel_statistics(sums, quenda::Units{});
    if (c.count == 0) {
      statistics.push_back(nullptr);
    } else {
      statistics.push_back({{"min", c.min}, {"max", c.max}, {"mean", c.mean}, {"rms", c.ac_rms}});
    }
  }
  json analog = json::array();
  for (const auto& v : s.analog_out) analog.push_back(optional_json(v));
  json digital = json::array();
  for (const auto& v : s.digital_out) digital.push_back(v ? json(*v) : json(nullptr));
  json m = {{"type", "status"},
            {"run", s.run_id},
            {"settings", settings_json(s.settings)},
            {"planned_rate", s.planned_rate},
            {"measured_rate", s.measured_rate},
            {"block_seconds", s.block_seconds},
            {"held_seconds", s.held_seconds},
            {"blocks_read", s.blocks_read},
            {"blocks_lost", s.blocks_lost},
            {"lost_exact", s.lost_exact},
            {"run_statistics", statistics},
            {"analog_out", analog},
            {"digital_out", digital},
            {"latency_p50_ms", counts.latency_p50_ms},
            {"frames_sent", counts.frames_sent},
            {"frames_dropped", counts.frames_dropped},
            {"trigger",
             {{"mode", counts.trigger_mode},
              {"state", counts.trigger_state},
              {"found", counts.triggers_found}}}};
  return m.dump();
}

std::string write_message(const std::string& call, const std::string& error) {
  json m = {{"type", "write"}, {"call", call}, {"ok", error.empty()}};
  if (!error.empty()) m["error"] = error;
  return m.dump();
}

std::string notice_message(const std::string& text) {
  return json{{"type", "notice"}, {"message", text}}.dump();
}

std::string error_message(const std::string& text) {
  return json{{"type", "error"}, {"message", text}}.dump();
}

}  // namespace quenda_tool
