// SPDX-License-Identifier: MIT
#include "output/sample_writers.h"

#include <charconv>
#include <cstring>
#include <string>
#include <system_error>

#include "output/npy_format.h"
#include "quenda_bytes.hpp"

namespace quenda_tool {

using quenda::le16;
namespace {

constexpr std::size_t kMaxTimeChars = 32;
constexpr std::size_t kMaxCodeChars = 6;  // ",65535"
constexpr unsigned kCodes = 4096;         // the 12-bit codes, whose texts are prepared

// Writes volts into the kMaxVoltText chars at p; returns the chars written.
std::size_t write_volts(char* p, double volts) {
  char* const end = p + CsvWriter::kMaxVoltText;
  auto written = std::to_chars(p, end, volts, std::chars_format::fixed, 6);
  // Never more than 14 chars ("-1.797693e+308").
  if (written.ec != std::errc{}) {
    written = std::to_chars(p, end, volts, std::chars_format::scientific, 6);
  }
  return static_cast<std::size_t>(written.ptr - p);
}

// The .npy element type: float32 volts or uint16 codes.
const char* npy_type(const SampleUnits& units) {
  return units.volts() ? "<f4" : "<u2";
}

}  // namespace

CsvWriter::CsvWriter(BufferedOutput& out, unsigned channels, double per_channel_rate,
                     const SampleUnits& units, const std::string& metadata,
                     const std::vector<unsigned>& names)
    : out_(out), channels_(channels), rate_(per_channel_rate), units_(units) {
  std::string header = metadata + "time_s";
  for (unsigned c = 0; c < channels_; ++c) {
    header += ",ch" + std::to_string(c < names.size() ? names[c] : c) + "_" + units_.unit();
  }
  header += '\n';
  out_.append(header);
  if (units_.volts()) {
    volts_.resize(kCodes);
    for (unsigned code = 0; code < kCodes; ++code) {
      volts_[code].size =
          static_cast<std::uint8_t>(write_volts(volts_[code].chars.data(), units_.value(code)));
    }
  }
}

void CsvWriter::write_block(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) {
  const std::size_t row_limit =
      kMaxTimeChars + channels_ * (volts_.empty() ? kMaxCodeChars : 1 + kMaxVoltText) + 1;
  for (unsigned k = 0; k < scans; ++k) {
    char* const row = out_.reserve(row_limit);
    char* p = row;
    double time = rate_ > 0 ? static_cast<double>(first_scan + k) / rate_ : 0.0;
    p = std::to_chars(p, row + kMaxTimeChars, time).ptr;
    for (unsigned c = 0; c < channels_; ++c) {
      *p++ = ',';
      std::uint16_t code = le16(samples);
      samples += 2;
      if (volts_.empty()) {
        p = std::to_chars(p, p + kMaxCodeChars, code).ptr;
      } else if (code < kCodes) {
        std::memcpy(p, volts_[code].chars.data(), volts_[code].size);
        p += volts_[code].size;
      } else {
        p += write_volts(p, units_.value(code));
      }
    }
    *p++ = '\n';
    out_.commit_record(static_cast<std::size_t>(p - row));
  }
}

void CsvWriter::uncertain_gap(std::uint64_t first_scan) {
  out_.append(
      "# lost blocks: the gap before the next row lasted longer than 65536 blocks; "
      "its size is not known, and from here on each time_s is the least it can be "
      "(scan " +
      std::to_string(first_scan) + " at the least)\n");
}

void BinaryWriter::write_block(std::uint64_t, const std::uint8_t* samples, unsigned scans) {
  std::size_t bytes = std::size_t{2} * scans * channels_;
  out_.append(std::string_view(reinterpret_cast<const char*>(samples), bytes));
}

// Samples in place: up to a buffer's capacity (a larger block goes through write_block), at
// an even address, as 16-bit words are read there.
std::uint8_t* samples_in_place(BufferedOutput& out, std::size_t bytes) {
  if (bytes > BufferedOutput::kCapacity) return nullptr;
  auto* place = reinterpret_cast<std::uint8_t*>(out.reserve(bytes));
  return reinterpret_cast<std::uintptr_t>(place) % alignof(std::uint16_t) == 0 ? place : nullptr;
}

std::uint8_t* BinaryWriter::place_samples(std::size_t bytes) {
  return samples_in_place(out_, bytes);
}

void BinaryWriter::write_placed(unsigned scans) {
  out_.commit(std::size_t{2} * scans * channels_);
}

std::uint8_t* NpyWriter::place_samples(std::size_t bytes) {
  return volts_.empty() ? samples_in_place(out_, bytes) : nullptr;
}

void NpyWriter::write_placed(unsigned scans) {
  out_.commit(std::size_t{2} * scans * channels_);
}

RecordLayout NpyWriter::layout(unsigned channels, const SampleUnits& units) {
  RecordLayout layout;
  layout.record_bytes = std::size_t{units.volts() ? 4u : 2u} * channels;
  layout.header_bytes = kNpyHeaderBytes;
  layout.header = [type = npy_type(units), channels](std::uint64_t rows) {
    return npy_header(type, rows, channels);
  };
  return layout;
}

NpyWriter::NpyWriter(BufferedOutput& out, unsigned channels, const SampleUnits& units)
    : out_(out), channels_(channels), units_(units) {
  // The output writes the header (layout()) itself, at its begin.
  if (units_.volts()) {
    volts_.resize(kCodes);
    for (unsigned code = 0; code < kCodes; ++code) {
      volts_[code] = static_cast<float>(units_.value(code));
    }
  }
}

void NpyWriter::write_block(std::uint64_t, const std::uint8_t* samples, unsigned scans) {
  if (volts_.empty()) {
    out_.append(std::string_view(reinterpret_cast<const char*>(samples),
                                 std::size_t{2} * scans * channels_));
    return;
  }
  // One scan at a time, so that a buffer never ends inside a scan.
  const std::size_t scan_bytes = std::size_t{4} * channels_;
  for (unsigned k = 0; k < scans; ++k) {
    char* p = out_.reserve(scan_bytes);
    for (unsigned c = 0; c < channels_; ++c, samples += 2) {
      std::uint16_t code = le16(samples);
      float v = code < kCodes ? volts_[code] : static_cast<float>(units_.value(code));
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      for (int b = 0; b < 4; ++b) *p++ = static_cast<char>(bits >> (8 * b));
    }
    out_.commit(scan_bytes);
  }
}

}  // namespace quenda_tool
