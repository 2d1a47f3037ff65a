// SPDX-License-Identifier: MIT
// A run as a sigrok session (libzip): the archive's "version" (2) and "metadata" (the
// device's per-channel rate in whole hertz, the channels as analog channels ch0, ch1, ...,
// and the run's metadata as comment lines), and per channel the files analog-1-C-K of
// little-endian float32 values (the volts, or the codes as numbers), one K for each time the
// archive was brought up to date.
//
// A zip archive is only readable once its directory is written, and libzip writes the whole
// archive anew (into a file beside it, then put in place) each time. So the samples wait in
// one spool file per channel beside the output, and the archive is brought up to date after
// the first batch, whenever the samples waiting are as many as those it holds, and at the
// end: the copying stays within twice the samples, and a killed run leaves an archive with at
// least half of what was read (and the spool files, which hold the rest). A full disk leaves
// the archive as last brought up to date (the end tries once more with what waits).
#ifndef QUENDA_TOOL_SIGROK_CONTAINER_H
#define QUENDA_TOOL_SIGROK_CONTAINER_H

#include <memory>
#include <string>

#include "output/library_output.h"

namespace quenda_tool {

std::unique_ptr<Container> sigrok_container(const std::string& path, unsigned channels);

}  // namespace quenda_tool

#endif
