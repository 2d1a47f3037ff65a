#include "output/run_metadata.h"

#include "support/format.h"
#include "support/tool_version.h"

namespace quenda_tool {

std::string csv_comment_lines(const RunMetadata& m) {
  std::string rate = format_text("requested %d", m.requested_rate);
  if (m.asked_per_channel > 0) {
    rate += format_text(" (for %s Hz per channel)", format_number(m.asked_per_channel).c_str());
  }
  rate += format_text(", achieved %s Hz per channel (ChannelFrq), %s samples/s in all",
                      format_number(m.per_channel_rate).c_str(),
                      format_number(m.per_channel_rate * m.channels).c_str());
  std::string lines;
  auto add = [&lines](const char* key, const std::string& value) {
    lines += std::string("# ") + key + ": " + value + "\n";
  };
  add("written by", tool_version_text() + " acquire");
  add("start", utc_time_iso8601(m.start));
  add("card", format_text("%s, model value %d", m.card_name.c_str(), m.model_value));
  add("source", m.source.describe());
  add("simulated", std::string(quenda::simulated_word(m.source.simulated)));
  add("channels", format_text("%u (positions 0 to %u of the scan)", m.channels, m.channels - 1));
  add("rate", rate);
  add("block", format_text("%u scans", m.scans_per_block));
  add("values", m.raw ? "raw (AMPGain 0)" : "calibrated (AMPGain 1)");
  add("gain", format_text("x%u", m.units.gain()));
  add("unit", m.units.describe());
  add("time_s",
      "the scan's position in the run divided by the per-channel rate; a gap shows "
      "lost blocks");
  return lines;
}

std::string card_and_source(const std::string& card_name, const quenda::Provenance& source) {
  return card_name + " (" + source.what() + ")";
}

}  // namespace quenda_tool
