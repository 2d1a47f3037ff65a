// SPDX-License-Identifier: MIT
// The formats that a library writes (HDF5, WAV, a sigrok session) and the MQTT stream are a
// module of their own (quenda_formats.so, output/libraries/format_module_entry.cpp), loaded
// only when a run asks for one of them: no other run loads libhdf5, libsndfile, libzip or
// libmosquitto and the libraries they bring.
#ifndef QUENDA_TOOL_FORMAT_MODULE_H
#define QUENDA_TOOL_FORMAT_MODULE_H

#include <cstdint>
#include <memory>
#include <string>

#include "output/library_output.h"
#include "output/run_output.h"

namespace quenda_tool {

struct PublishRequest;

struct ModuleFailure;

// The module's makers, each as its header in output/libraries/ says; nullptr for a format the
// build left out (the tool refuses those before it loads the module). Nothing is thrown out
// of the module: a maker, and every call of what it made, leaves its failure in failure,
// which must outlive what was made (output/module_boundary.h).
struct FormatModuleEntries {
  std::unique_ptr<Container> (*hdf5)(const std::string& path, unsigned channels, SampleType type,
                                     int compression, ModuleFailure* failure);
  std::unique_ptr<Container> (*wav)(const std::string& path, unsigned channels, SampleType type,
                                    std::uint64_t planned_scans, ModuleFailure* failure);
  std::unique_ptr<Container> (*sigrok)(const std::string& path, unsigned channels,
                                       ModuleFailure* failure);
  std::unique_ptr<RunOutput> (*mqtt)(const PublishRequest& request, ModuleFailure* failure);
};

// Loads the module the first time (output/format_module_posix.cpp). Throws ToolFailure when
// it cannot be loaded.
const FormatModuleEntries& format_module();

}  // namespace quenda_tool

// The module's one entry, a C-linkage function that gives the table. The module is built with
// the tool and is loaded by it only, so C++ types pass; the name carries a version so that a
// module of another build is not taken.
#define QUENDA_FORMATS_ENTRY quenda_format_entries_1
#define QUENDA_FORMATS_NAME_OF(entry) #entry
#define QUENDA_FORMATS_NAME(entry) QUENDA_FORMATS_NAME_OF(entry)
using QuendaFormatsEntry = const quenda_tool::FormatModuleEntries* (*)();

#endif
