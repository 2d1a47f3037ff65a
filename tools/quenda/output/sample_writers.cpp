#include "output/sample_writers.h"

#include <charconv>
#include <string>

#include "support/le_bytes.h"

namespace quenda_tool {
namespace {

constexpr std::size_t kMaxTimeChars = 32;
constexpr std::size_t kMaxSampleChars = 6;  // ",65535"

}  // namespace

CsvWriter::CsvWriter(BufferedOutput& out, unsigned channels, double per_channel_rate)
    : out_(out), channels_(channels), rate_(per_channel_rate) {
  std::string header = "time_s";
  for (unsigned c = 0; c < channels_; ++c) header += ",ch" + std::to_string(c);
  header += '\n';
  out_.append(header);
}

void CsvWriter::write_block(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) {
  const std::size_t row_limit = kMaxTimeChars + channels_ * kMaxSampleChars + 1;
  for (unsigned k = 0; k < scans; ++k) {
    char* const row = out_.reserve(row_limit);
    char* p = row;
    double time = rate_ > 0 ? static_cast<double>(first_scan + k) / rate_ : 0.0;
    p = std::to_chars(p, row + kMaxTimeChars, time).ptr;
    for (unsigned c = 0; c < channels_; ++c) {
      *p++ = ',';
      p = std::to_chars(p, p + kMaxSampleChars, le16(samples)).ptr;
      samples += 2;
    }
    *p++ = '\n';
    out_.commit_record(static_cast<std::size_t>(p - row));
  }
}

void BinaryWriter::write_block(std::uint64_t, const std::uint8_t* samples, unsigned scans) {
  std::size_t bytes = std::size_t{2} * scans * channels_;
  out_.append(std::string_view(reinterpret_cast<const char*>(samples), bytes));
}

}  // namespace quenda_tool
