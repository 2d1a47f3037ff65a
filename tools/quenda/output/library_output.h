// SPDX-License-Identifier: MIT
// The base of the outputs whose container a library writes (HDF5, WAV, a sigrok session):
// the reading thread converts whole scans into one buffer while a writer thread hands the
// other to the library, so that a slow write never holds up the reading of blocks, and each
// batch handed over is made readable at once (a killed run leaves a file that opens with
// the batches written before the kill).
//
// The file's promises: the constructor opens the path without changing it (a missing file is
// created empty and removed again if the run never begins, an existing one is replaced only
// in begin()); after a failed write nothing more is written and the file is cut back to the
// last whole batch it holds, which the result counts.
#ifndef QUENDA_TOOL_LIBRARY_OUTPUT_H
#define QUENDA_TOOL_LIBRARY_OUTPUT_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "output/run_output.h"
#include "reading/block_loop.h"

namespace quenda_tool {

// How the codes are written: as they are (uint16 or int16: the card's codes are 12-bit, the
// same number in both), as float32 numbers, or as float32 volts.
enum class SampleType { kUint16Codes, kInt16Codes, kFloat32Codes, kFloat32Volts };

// The bytes of one value of the type.
inline std::size_t sample_bytes(SampleType type) {
  return type == SampleType::kFloat32Codes || type == SampleType::kFloat32Volts ? 4 : 2;
}

// One batch: whole scans in the sample type, scans x channels in the machine's byte order
// (little-endian where the tool runs), the position in the run of each block's first scan,
// and for each block whether the gap before it was measured (1) or is the least it can be
// (0: quenda/block_sequence.hpp).
struct ScanBatch {
  const char* rows;
  std::uint64_t scans;
  const std::vector<std::uint64_t>& block_first_scans;
  const std::vector<std::uint8_t>& block_gap_exact;
};

// The format's part: the container a library writes.
class Container {
 public:
  // Releases what finish() did not (a run that ended before its end).
  virtual ~Container() = default;
  // On the reading thread, in begin(): creates the container in place of the file (the
  // descriptor from the output's constructor is open on it, emptied) and writes the metadata.
  // Throws ToolFailure.
  virtual void create(int fd, const RunMetadata& metadata) = 0;
  // On the writer thread: appends the batch and makes it readable; 0 or an errno.
  virtual int append(const ScanBatch& batch) = 0;
  // After a failed append (and again after finish): the whole scans the file holds, which it
  // is cut back to as far as the container allows.
  virtual std::uint64_t after_failure() = 0;
  // Ends the container (once, after the last append); 0 or an errno, after which
  // after_failure() says what the file holds.
  virtual int finish() = 0;
};

class LibraryOutput : public RunOutput {
 public:
  // format_name: the summary's name ("HDF5, uint16 codes"). Throws ToolFailure when path
  // cannot be opened for writing.
  LibraryOutput(const std::string& path, unsigned channels, const SampleUnits& units,
                SampleType type, std::string format_name, std::unique_ptr<Container> container);
  // Stops the writer; a file whose run never began is left as it was (removed if created).
  ~LibraryOutput() override;

  void begin(const RunMetadata& metadata) override;
  void write_block(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) override;
  void uncertain_gap(std::uint64_t) override { next_gap_exact_ = false; }
  void idle(std::chrono::steady_clock::time_point now) override;
  bool stopped() const override { return stopped_.load(std::memory_order_relaxed); }
  OutputResult close() override;
  std::string summary(const OutputResult& result, std::uint64_t scans_read) const override;
  std::optional<std::string> failure(const OutputResult& result) const override {
    return file_failure(result, path_);
  }

 private:
  float value_of(std::uint16_t code) const;
  void hand_off();
  void pass_on_active();
  void write_loop();
  void stop_writer();

  std::string path_;
  unsigned channels_;
  SampleUnits units_;
  SampleType type_;
  std::string format_name_;
  std::unique_ptr<Container> container_;
  std::size_t scan_bytes_;
  std::size_t batch_scans_ = 0;  // the scans a buffer holds
  int fd_ = -1;
  bool created_ = false;
  bool begun_ = false;
  bool finished_ = false;
  std::vector<float> values_;  // each 12-bit code as a float32 value (float32 types only)
  PassOnSchedule schedule_;

  struct Buffer {
    std::unique_ptr<char[]> rows;
    std::uint64_t scans = 0;
    std::vector<std::uint64_t> block_first_scans;
    std::vector<std::uint8_t> block_gap_exact;
  };
  bool next_gap_exact_ = true;  // the next block's gap (reading thread only)
  Buffer buffers_[2];
  int active_ = 0;  // the buffer being filled (reading thread only)
  std::atomic<bool> stopped_{false};

  std::mutex lock_;
  std::condition_variable changed_;
  bool pending_ = false;   // the other buffer waits for or is in append; guarded by lock_
  bool stopping_ = false;  // guarded by lock_
  OutputResult result_;    // guarded by lock_
  std::thread writer_;
};

}  // namespace quenda_tool

#endif
