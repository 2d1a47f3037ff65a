// The two output formats of an acquisition: CSV rows (time in seconds, one column per
// channel) and the raw interleaved 16-bit words.
#ifndef QUENDA_TOOL_SAMPLE_WRITERS_H
#define QUENDA_TOOL_SAMPLE_WRITERS_H

#include <cstdint>

#include "output/buffered_output.h"

namespace quenda_tool {

class SampleWriter {
 public:
  virtual ~SampleWriter() = default;
  // Writes the scans of one block; samples points at the block's first sample word (the
  // block's bytes after its header), scans x channels little-endian words. first_scan is the
  // scan's position in the run, counting the scans of lost blocks too.
  virtual void write_block(std::uint64_t first_scan, const std::uint8_t* samples,
                           unsigned scans) = 0;
};

// "time_s,ch0,ch1,..." then one row per scan; the time is the scan's position divided by the
// per-channel rate, in the shortest form that reads back to the same double.
class CsvWriter : public SampleWriter {
 public:
  CsvWriter(BufferedOutput& out, unsigned channels, double per_channel_rate);
  void write_block(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) override;

 private:
  BufferedOutput& out_;
  unsigned channels_;
  double rate_;
};

// The sample words of every block, interleaved scan after scan, little-endian, no header.
class BinaryWriter : public SampleWriter {
 public:
  BinaryWriter(BufferedOutput& out, unsigned channels) : out_(out), channels_(channels) {}
  void write_block(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) override;

 private:
  BufferedOutput& out_;
  unsigned channels_;
};

}  // namespace quenda_tool

#endif
