// SPDX-License-Identifier: MIT
// The outputs of quenda acquire by --format: csv, bin and npy (written by the tool itself),
// hdf5 and wav (written by their libraries, where the build has them).
#ifndef QUENDA_TOOL_FILE_FORMATS_H
#define QUENDA_TOOL_FILE_FORMATS_H

#include <cstdint>
#include <memory>
#include <string>

#include "output/run_output.h"

namespace quenda_tool {

struct OutputRequest {
  std::string format;  // one of kFormatWords
  std::string path;    // empty: standard output
  unsigned channels = 1;
  SampleUnits units;
  int compression = 0;              // HDF5's deflate level, 0 for none
  std::uint64_t planned_scans = 0;  // 0: no planned end
  // --publish: the broker's address (empty: none), the QoS and TLS's certificate authority.
  // With an address and no path, the stream is the run's only output.
  std::string publish;
  int qos = 0;
  std::string publish_ca;
};

// Why the format is not in this build ("libhdf5-dev was not installed when quenda was
// built"), or empty when it is.
std::string format_missing(const std::string& format);

// Throws UsageError for a format this build lacks, one that needs a file (all but csv and
// bin, which can go to standard output) or options the format does not take.
void check_output_request(const OutputRequest& request);

// The run's outputs: the file (or standard output) unless only a stream was asked for, and
// the stream to the broker, connected already. Throws as open_run_output and, for the
// stream, ToolFailure when the broker cannot be reached or refuses.
std::unique_ptr<RunOutput> open_run_outputs(const OutputRequest& request);

// Checks the request, then opens the output without changing any file. Throws ToolFailure when the
// file cannot be opened.
std::unique_ptr<RunOutput> open_run_output(const OutputRequest& request);

}  // namespace quenda_tool

#endif
