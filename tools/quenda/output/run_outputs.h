// SPDX-License-Identifier: MIT
// The outputs of one run together: a file (or standard output) and a stream to a broker, each
// handed every block. The run ends when an output that can end (a file) has ended.
#ifndef QUENDA_TOOL_RUN_OUTPUTS_H
#define QUENDA_TOOL_RUN_OUTPUTS_H

#include <memory>
#include <vector>

#include "output/run_output.h"

namespace quenda_tool {

class RunOutputs : public RunOutput {
 public:
  // labels: the summary's label of each output after the first ("published").
  void add(std::unique_ptr<RunOutput> output, std::string label);

  void begin(const RunMetadata& metadata) override;
  std::uint8_t* place_samples(std::size_t bytes) override;
  void write_placed(unsigned scans) override;
  void write_block(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) override;
  void uncertain_gap(std::uint64_t first_scan) override;
  void idle(std::chrono::steady_clock::time_point now) override;
  bool stopped() const override;
  // The first output's result; the others' are kept for the summary.
  OutputResult close() override;
  std::string summary(const OutputResult& result, std::uint64_t scans_read) const override;
  std::optional<std::string> failure(const OutputResult& result) const override;

 private:
  struct Entry {
    std::unique_ptr<RunOutput> output;
    std::string label;
    OutputResult result;
  };
  std::vector<Entry> outputs_;
};

}  // namespace quenda_tool

#endif
