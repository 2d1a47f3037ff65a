// SPDX-License-Identifier: MIT
// The outputs written through BufferedOutput: CSV, raw binary and .npy, to a file or to
// standard output.
#ifndef QUENDA_TOOL_STREAM_OUTPUT_H
#define QUENDA_TOOL_STREAM_OUTPUT_H

#include <memory>
#include <string>

#include "output/run_output.h"
#include "output/sample_writers.h"
#include "reading/block_loop.h"

namespace quenda_tool {

class StreamOutput : public RunOutput {
 public:
  // format: csv, bin or npy; path empty: standard output. Opens without changing the file.
  // A bin or npy file gets its metadata in PATH.json beside it (metadata_file.h).
  StreamOutput(const std::string& format, const std::string& path, unsigned channels,
               const SampleUnits& units);
  void begin(const RunMetadata& metadata) override;
  void write_block(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) override {
    writer_->write_block(first_scan, samples, scans);
  }
  std::uint8_t* place_samples(std::size_t bytes) override { return writer_->place_samples(bytes); }
  void write_placed(unsigned scans) override { writer_->write_placed(scans); }
  void uncertain_gap(std::uint64_t first_scan) override { writer_->uncertain_gap(first_scan); }
  void idle(std::chrono::steady_clock::time_point now) override;
  bool stopped() const override { return out_.stopped(); }
  OutputResult close() override { return out_.close(); }
  std::string summary(const OutputResult& result, std::uint64_t scans_read) const override;
  std::optional<std::string> failure(const OutputResult& result) const override {
    return file_failure(result, out_.name());
  }

 private:
  std::string format_;
  std::string path_;
  unsigned channels_;
  SampleUnits units_;
  BufferedOutput out_;
  PassOnSchedule schedule_;
  std::unique_ptr<SampleWriter> writer_;
};

}  // namespace quenda_tool

#endif
