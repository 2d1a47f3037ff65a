// SPDX-License-Identifier: MIT
#include "output/run_metadata.h"

#include "quenda/channel_list.hpp"
#include "support/format.h"
#include "support/tool_version.h"

namespace quenda_tool {

std::string trigger_outcome_text(const TriggerFacts& t) {
  if (!t.fired) {
    std::string text = t.asked + ": did not fire";
    if (t.timeout_s > 0) text += " within " + format_number(t.timeout_s) + " s";
    return text;
  }
  // After a gap before the trigger that could not be measured, the count lost while waiting
  // and so the trigger's place in the run are the least they can be, even a count of 0.
  const char* least = t.lost_before_exact ? "" : "at least ";
  std::string text = format_text(
      "%s: fired at sample %s%llu of the run (%s%s s), row %llu of the samples; %llu samples "
      "before it",
      t.asked.c_str(), least, static_cast<unsigned long long>(t.index), least,
      format_number(t.time_s).c_str(), static_cast<unsigned long long>(t.pretrigger),
      static_cast<unsigned long long>(t.pretrigger));
  if (t.lost_before > 0 || !t.lost_before_exact) {
    text += format_text("; %s%llu samples lost while waiting (the history started over%s)", least,
                        static_cast<unsigned long long>(t.lost_before),
                        t.lost_before_exact ? "" : "; a gap was too long to measure");
  }
  if (t.lost_after > 0) {
    text += format_text("; %s%llu samples after it lost (a gap in time_s, not filled in)",
                        t.lost_after_exact ? "" : "at least ",
                        static_cast<unsigned long long>(t.lost_after));
  }
  return text;
}

unsigned scanned_channels(const RunMetadata& m) {
  return m.kept.empty() ? m.channels : m.kept.back() + 1;
}

std::string csv_comment_lines(const RunMetadata& m) {
  const unsigned scanned = scanned_channels(m);
  std::string rate = format_text("requested %d", m.requested_rate);
  if (m.asked_per_channel > 0) {
    rate += format_text(" (for %s Hz per channel)", format_number(m.asked_per_channel).c_str());
  }
  rate += format_text(", achieved %s Hz per channel (ChannelFrq), %s samples/s in all",
                      format_number(m.per_channel_rate).c_str(),
                      format_number(m.per_channel_rate * scanned).c_str());
  std::string lines;
  auto add = [&lines](const char* key, const std::string& value) {
    lines += std::string("# ") + key + ": " + value + "\n";
  };
  add("written by", tool_version_text() + " acquire");
  add("start", utc_time_iso8601(m.start));
  add("card", format_text("%s, model value %d", m.card_name.c_str(), m.model_value));
  add("source", m.source.describe());
  add("simulated", std::string(quenda::simulated_word(m.source.simulated)));
  if (m.kept.empty()) {
    add("channels", format_text("%u (positions 0 to %u of the scan)", m.channels, m.channels - 1));
  } else {
    add("channels", format_text("%u kept of %u scanned: card channels %s", m.channels, scanned,
                                quenda::ChannelList::of(m.kept).text().c_str()));
  }
  add("rate", rate);
  add("block", format_text("%u scans", m.scans_per_block));
  add("values", m.raw ? "raw (AMPGain 0)" : "calibrated (AMPGain 1)");
  add("gain", format_text("x%u", m.units.gain()));
  add("unit", m.units.describe());
  if (!m.length.empty()) add("length", m.length);
  if (m.trigger) add("trigger", trigger_outcome_text(*m.trigger));
  add("time_s",
      "the scan's position in the run divided by the per-channel rate; a gap shows "
      "lost blocks");
  return lines;
}

std::string card_and_source(const std::string& card_name, const quenda::Provenance& source) {
  return card_name + " (" + source.what() + ")";
}

}  // namespace quenda_tool
