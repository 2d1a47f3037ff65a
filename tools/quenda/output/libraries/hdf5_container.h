// SPDX-License-Identifier: MIT
// A run in HDF5, written by the C++ API's writer (quenda/hdf5.hpp, over libhdf5): the dataset /samples of scans x channels (uint16 codes or
// float32 volts), chunked and extendible, deflate-compressed when asked, with "unit" and
// "channel_names" on it; /block_first_scan, the position in the run of each block's first
// scan (a gap shows lost blocks); /block_gap_exact, 1 for each block whose gap before it was
// measured, 0 where it lasted too long to be (that block's first scan and all later ones are
// then the least they can be); the run's metadata as attributes of the root. The file is
// written in single-writer, multiple-reader mode: every batch is flushed, so a reader can
// follow the run (h5py.File(path, "r", swmr=True)) and a killed run opens the same way with
// the batches it holds.
#ifndef QUENDA_TOOL_HDF5_CONTAINER_H
#define QUENDA_TOOL_HDF5_CONTAINER_H

#include <memory>
#include <string>

#include "output/library_output.h"

namespace quenda_tool {

// compression: 0 for none, else the deflate level 1..9.
std::unique_ptr<Container> hdf5_container(const std::string& path, unsigned channels,
                                          SampleType type, int compression);

}  // namespace quenda_tool

#endif
