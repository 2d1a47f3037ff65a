// SPDX-License-Identifier: MIT
// The output formats of an acquisition: CSV rows (time in seconds, one column per channel,
// in codes or volts, after comment lines with the run's metadata), the raw interleaved
// 16-bit words, and a .npy array of scans x channels.
#ifndef QUENDA_TOOL_SAMPLE_WRITERS_H
#define QUENDA_TOOL_SAMPLE_WRITERS_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "output/buffered_output.h"
#include "support/sample_units.h"

namespace quenda_tool {

class SampleWriter {
 public:
  virtual ~SampleWriter() = default;
  // Writes the scans of one block; samples points at the block's first sample word (the
  // block's bytes after its header), scans x channels little-endian words. first_scan is the
  // scan's position in the run, counting the scans of lost blocks too.
  virtual void write_block(std::uint64_t first_scan, const std::uint8_t* samples,
                           unsigned scans) = 0;
  // Where the next block's bytes samples may be read straight into the output, with
  // BufferedOutput::kLeadBytes before it free for a moment; nullptr when the writer
  // transforms the samples. write_placed then takes them as a block of scans.
  virtual std::uint8_t* place_samples(std::size_t) { return nullptr; }
  virtual void write_placed(unsigned) {}
  // Says in the output, where a format can, that the gap before first_scan could not be
  // measured: it and every later scan's time are the least they can be.
  virtual void uncertain_gap(std::uint64_t /*first_scan*/) {}
};

// The metadata lines ("# key: value"), then "time_s,ch0_code,ch1_code,..." (or "_V"), then
// one row per scan; the time is the scan's position divided by the per-channel rate, in the
// shortest form that reads back to the same double; volts with six decimals.
class CsvWriter : public SampleWriter {
 public:
  // The longest text of a value in volts: fixed with six decimals below 1e15 V (a card whose
  // full scale code lies next to its zero code gives such values), else in exponent form.
  static constexpr std::size_t kMaxVoltText = 23;

  // names: the card number of each column (0, 1, ... when empty).
  CsvWriter(BufferedOutput& out, unsigned channels, double per_channel_rate,
            const SampleUnits& units = {}, const std::string& metadata = "",
            const std::vector<unsigned>& names = {});
  void write_block(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) override;
  void uncertain_gap(std::uint64_t first_scan) override;

 private:
  struct Text {
    std::array<char, kMaxVoltText> chars;
    std::uint8_t size;
  };
  BufferedOutput& out_;
  unsigned channels_;
  double rate_;
  SampleUnits units_;
  std::vector<Text> volts_;  // the text of each 12-bit code in volts (empty for codes)
};

// The sample words of every block, interleaved scan after scan, little-endian, no header.
class BinaryWriter : public SampleWriter {
 public:
  BinaryWriter(BufferedOutput& out, unsigned channels) : out_(out), channels_(channels) {}
  void write_block(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) override;
  std::uint8_t* place_samples(std::size_t bytes) override;
  void write_placed(unsigned scans) override;

 private:
  BufferedOutput& out_;
  unsigned channels_;
};

// A .npy array of scans x channels (see npy_format.h): the codes as little-endian uint16, or
// with volts as little-endian float32. Its header is rewritten by the output as rows come.
class NpyWriter : public SampleWriter {
 public:
  NpyWriter(BufferedOutput& out, unsigned channels, const SampleUnits& units);
  // The layout to open the output with.
  static RecordLayout layout(unsigned channels, const SampleUnits& units);
  void write_block(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) override;
  // Codes only: volts are converted.
  std::uint8_t* place_samples(std::size_t bytes) override;
  void write_placed(unsigned scans) override;

 private:
  BufferedOutput& out_;
  unsigned channels_;
  SampleUnits units_;
  std::vector<float> volts_;  // each 12-bit code in volts (empty for codes)
};

}  // namespace quenda_tool

#endif
