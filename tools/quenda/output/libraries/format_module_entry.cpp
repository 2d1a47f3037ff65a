// SPDX-License-Identifier: MIT
// The entry of the formats' module (quenda_formats.so): the table of the makers that this
// build has, which the tool takes when a run asks for one of them (output/format_module.h).
#include "output/format_module.h"
#include "output/module_boundary.h"
#if QUENDA_HAVE_HDF5
#include "output/libraries/hdf5_container.h"
#endif
#if QUENDA_HAVE_SNDFILE
#include "output/libraries/wav_container.h"
#endif
#if QUENDA_HAVE_ZIP
#include "output/libraries/sigrok_container.h"
#endif
#if QUENDA_HAVE_MOSQUITTO
#include "output/libraries/mqtt_publisher.h"
#endif

namespace quenda_tool {
namespace {

using Guarded = GuardedContainer<KeepFailure>;

FormatModuleEntries make_entries() {
  FormatModuleEntries entries = {};
#if QUENDA_HAVE_HDF5
  entries.hdf5 = [](const std::string& path, unsigned channels, SampleType type, int compression,
                    ModuleFailure* failure) -> std::unique_ptr<Container> {
    return keep_failures<Guarded>(
        failure, [&] { return hdf5_container(path, channels, type, compression); });
  };
#endif
#if QUENDA_HAVE_SNDFILE
  entries.wav = [](const std::string& path, unsigned channels, SampleType type,
                   std::uint64_t planned_scans,
                   ModuleFailure* failure) -> std::unique_ptr<Container> {
    return keep_failures<Guarded>(
        failure, [&] { return wav_container(path, channels, type, planned_scans); });
  };
#endif
#if QUENDA_HAVE_ZIP
  entries.sigrok = [](const std::string& path, unsigned channels,
                      ModuleFailure* failure) -> std::unique_ptr<Container> {
    return keep_failures<Guarded>(failure, [&] { return sigrok_container(path, channels); });
  };
#endif
#if QUENDA_HAVE_MOSQUITTO
  entries.mqtt = [](const PublishRequest& request,
                    ModuleFailure* failure) -> std::unique_ptr<RunOutput> {
    return keep_failures<GuardedOutput<KeepFailure>>(failure,
                                                     [&] { return mqtt_publisher(request); });
  };
#endif
  return entries;
}

}  // namespace
}  // namespace quenda_tool

extern "C" __attribute__((visibility("default"))) const quenda_tool::FormatModuleEntries*
QUENDA_FORMATS_ENTRY() {
  static const quenda_tool::FormatModuleEntries entries = quenda_tool::make_entries();
  return &entries;
}
