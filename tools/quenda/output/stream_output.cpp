// SPDX-License-Identifier: MIT
#include "output/stream_output.h"

#include "output/metadata_file.h"

namespace quenda_tool {
namespace {

RecordLayout layout_for(const std::string& format, unsigned channels, const SampleUnits& units) {
  if (format == "npy") return NpyWriter::layout(channels, units);
  RecordLayout layout;
  if (format == "bin") layout.record_bytes = std::size_t{2} * channels;
  return layout;
}

const char* format_name(const std::string& format, const SampleUnits& units) {
  if (format == "bin") return "16-bit little-endian words";
  if (format == "npy") return units.volts() ? ".npy of float32 volts" : ".npy of uint16 codes";
  return units.volts() ? "CSV, volts" : "CSV";
}

}  // namespace

StreamOutput::StreamOutput(const std::string& format, const std::string& path, unsigned channels,
                           const SampleUnits& units)
    : format_(format),
      path_(path),
      channels_(channels),
      units_(units),
      out_(path, layout_for(format, channels, units)),
      schedule_(std::chrono::steady_clock::now()) {}

void StreamOutput::begin(const RunMetadata& metadata) {
  // Beside a file only: beside a device (-o /dev/null) it would be a stray file in /dev, and
  // where that cannot be written the run would fail for nothing.
  if (format_ != "csv" && !path_.empty() && out_.is_file())
    write_metadata_file(path_ + ".json", metadata);
  out_.begin();
  if (format_ == "bin") {
    writer_ = std::make_unique<BinaryWriter>(out_, channels_);
  } else if (format_ == "npy") {
    writer_ = std::make_unique<NpyWriter>(out_, channels_, units_);
  } else {
    writer_ = std::make_unique<CsvWriter>(out_, channels_, metadata.per_channel_rate, units_,
                                          csv_comment_lines(metadata), metadata.kept);
  }
}

// A slow run still streams: what is buffered goes out at least four times a second.
void StreamOutput::idle(std::chrono::steady_clock::time_point now) {
  if (schedule_.due(now)) out_.pass_on_if_idle();
}

std::string StreamOutput::summary(const OutputResult& result, std::uint64_t scans_read) const {
  return file_summary(result, out_.name(), channels_, format_name(format_, units_), scans_read);
}

}  // namespace quenda_tool
