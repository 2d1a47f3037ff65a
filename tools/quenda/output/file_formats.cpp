// SPDX-License-Identifier: MIT
#include "output/file_formats.h"

#include "output/library_output.h"
#include "output/stream_output.h"
#include "support/error_codes.h"
#include "support/exit_status.h"
#if QUENDA_HAVE_MOSQUITTO
#include "output/libraries/mqtt_publisher.h"
#endif
#if QUENDA_HAVE_HDF5 || QUENDA_HAVE_SNDFILE || QUENDA_HAVE_ZIP || QUENDA_HAVE_MOSQUITTO
#include "output/format_module.h"
#include "output/module_boundary.h"
#endif
#include "output/run_outputs.h"

// The build says why a library is missing (output/libraries/libraries.cmake, windows.cmake).
#ifndef QUENDA_HDF5_MISSING
#define QUENDA_HDF5_MISSING "this build has no HDF5 library"
#endif
#ifndef QUENDA_SNDFILE_MISSING
#define QUENDA_SNDFILE_MISSING "this build has no WAV library"
#endif
#ifndef QUENDA_MOSQUITTO_MISSING
#define QUENDA_MOSQUITTO_MISSING "this build has no MQTT library"
#endif
#ifndef QUENDA_ZIP_MISSING
#define QUENDA_ZIP_MISSING "this build has no zip library"
#endif

namespace quenda_tool {
namespace {

[[maybe_unused]] std::string type_name(SampleType type) {
  switch (type) {
    case SampleType::kFloat32Volts:
      return "float32 volts";
    case SampleType::kInt16Codes:
      return "int16 codes";
    case SampleType::kFloat32Codes:
      return "float32 codes";
    default:
      return "uint16 codes";
  }
}

// A file whose container a library writes: codes as the format keeps them, volts as float32;
// "HDF5, uint16 codes" in the summary.
template <typename MakeContainer>
[[maybe_unused]] std::unique_ptr<RunOutput> library_file(const OutputRequest& r, SampleType codes,
                                                         const char* format,
                                                         MakeContainer make_container) {
  const SampleType type = r.units.volts() ? SampleType::kFloat32Volts : codes;
  return std::make_unique<LibraryOutput>(r.path, r.channels, r.units, type,
                                         std::string(format) + ", " + type_name(type),
                                         make_container(type));
}

}  // namespace

std::string format_missing(const std::string& format) {
#if !QUENDA_HAVE_HDF5
  if (format == "hdf5") return QUENDA_HDF5_MISSING;
#endif
#if !QUENDA_HAVE_SNDFILE
  if (format == "wav") return QUENDA_SNDFILE_MISSING;
#endif
#if !QUENDA_HAVE_ZIP
  if (format == "sr") return QUENDA_ZIP_MISSING;
#endif
  (void)format;
  return "";
}

void check_output_request(const OutputRequest& r) {
#if !QUENDA_HAVE_MOSQUITTO
  if (!r.publish.empty()) {
    throw UsageError(std::string("--publish is not in this build: ") + QUENDA_MOSQUITTO_MISSING);
  }
#endif
  if (!r.publish.empty() && r.path.empty() && r.format != "csv") {
    throw UsageError("--format " + r.format + " with --publish needs --output FILE");
  }
  if (r.publish.empty() && r.qos != 0) throw UsageError("--qos: there is no --publish");
  if (!r.publish.empty() && r.path.empty()) return;  // the stream alone
  if (std::string missing = format_missing(r.format); !missing.empty()) {
    throw UsageError("--format " + r.format + " is not in this build: " + missing);
  }
  if (r.path.empty() && r.format != "csv" && r.format != "bin") {
    throw UsageError("--format: " + r.format + " needs --output FILE (" +
                     (r.format == "npy" ? "its header, rewritten as rows come, holds the row count"
                                        : "the file is rewritten in place as the run goes") +
                     ")");
  }
  if (r.compression > 0 && r.format != "hdf5") {
    throw UsageError("--compress: only --format hdf5 is compressed");
  }
}

std::unique_ptr<RunOutput> open_run_output(const OutputRequest& r) {
  check_output_request(r);
#if QUENDA_HAVE_HDF5
  if (r.format == "hdf5") {
    return library_file(r, SampleType::kUint16Codes, "HDF5", [&r](SampleType type) {
      return throw_failures<GuardedContainer<ThrowFailure>>([&](ModuleFailure* failure) {
        return format_module().hdf5(r.path, r.channels, type, r.compression, failure);
      });
    });
  }
#endif
#if QUENDA_HAVE_SNDFILE
  if (r.format == "wav") {
    return library_file(r, SampleType::kInt16Codes, "WAV", [&r](SampleType type) {
      return throw_failures<GuardedContainer<ThrowFailure>>([&](ModuleFailure* failure) {
        return format_module().wav(r.path, r.channels, type, r.planned_scans, failure);
      });
    });
  }
#endif
#if QUENDA_HAVE_ZIP
  if (r.format == "sr") {
    return library_file(r, SampleType::kFloat32Codes, "sigrok session", [&r](SampleType) {
      return throw_failures<GuardedContainer<ThrowFailure>>([&](ModuleFailure* failure) {
        return format_module().sigrok(r.path, r.channels, failure);
      });
    });
  }
#endif
  return std::make_unique<StreamOutput>(r.format, r.path, r.channels, r.units);
}

std::unique_ptr<RunOutput> open_run_outputs(const OutputRequest& r) {
  check_output_request(r);
  auto outputs = std::make_unique<RunOutputs>();
  if (r.publish.empty() || !r.path.empty()) outputs->add(open_run_output(r), "samples");
#if QUENDA_HAVE_MOSQUITTO
  if (!r.publish.empty()) {
    const PublishRequest request{r.publish, r.qos, r.publish_ca, r.channels, r.units};
    outputs->add(throw_failures<GuardedOutput<ThrowFailure>>([&](ModuleFailure* failure) {
                   return format_module().mqtt(request, failure);
                 }),
                 "published");
  }
#endif
  return outputs;
}

}  // namespace quenda_tool
