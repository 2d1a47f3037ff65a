// SPDX-License-Identifier: MIT
// One place a run's samples go: a file in one of the formats, or a stream to a broker. The
// acquisition hands every output the same blocks; each keeps the promises of a file: nothing
// is changed before begin() (a refused start leaves an existing file as it was), only whole
// scans reach it, and its result says exactly what it holds.
#ifndef QUENDA_TOOL_RUN_OUTPUT_H
#define QUENDA_TOOL_RUN_OUTPUT_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "output/buffered_output.h"
#include "output/run_metadata.h"

namespace quenda_tool {

class RunOutput {
 public:
  virtual ~RunOutput() = default;
  // The run goes ahead: an existing file is replaced now, and the run's metadata written.
  // Throws ToolFailure.
  virtual void begin(const RunMetadata& metadata) = 0;
  // The scans of one block: samples points at its first sample word, scans x channels
  // little-endian words; first_scan counts the scans of lost blocks too.
  virtual void write_block(std::uint64_t first_scan, const std::uint8_t* samples,
                           unsigned scans) = 0;
  // Where the next block's samples may be read straight into the output (see
  // SampleWriter::place_samples), or nullptr; write_placed then takes them as a block.
  virtual std::uint8_t* place_samples(std::size_t /*bytes*/) { return nullptr; }
  virtual void write_placed(unsigned /*scans*/) {}
  // The block at first_scan follows a gap whose length was not measured but guessed (the
  // outputs with a time column mark it).
  virtual void uncertain_gap(std::uint64_t /*first_scan*/) {}
  // Called between blocks at least every 100 ms: a slow run's samples still go out soon.
  virtual void idle(std::chrono::steady_clock::time_point now) = 0;
  // True once nothing more can reach the output (a failed write, a reader gone): the run ends.
  virtual bool stopped() const = 0;
  // Writes out what is left and closes; never throws.
  virtual OutputResult close() = 0;
  // The summary's line for the output once closed ("1000 scans x 4 channels to out.h5
  // (HDF5, uint16 codes)"), and the failure to report, if any ("cannot write out.h5: ...;
  // it holds the first 900 scans").
  virtual std::string summary(const OutputResult& result, std::uint64_t scans_read) const = 0;
  virtual std::optional<std::string> failure(const OutputResult& result) const = 0;
};

// The summary line of a file output: "1000 scans x 4 channels to out.csv (CSV)", and how it
// ended when it ended early.
std::string file_summary(const OutputResult& result, const std::string& name, unsigned channels,
                         const std::string& format, std::uint64_t scans_read);
// "cannot write NAME: ERROR; it holds the first N scans" after a failed write, else nothing.
std::optional<std::string> file_failure(const OutputResult& result, const std::string& name);

}  // namespace quenda_tool

#endif
