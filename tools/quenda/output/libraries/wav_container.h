// SPDX-License-Identifier: MIT
// A run as WAV (libsndfile): one channel of the file per channel of the scan, at the
// per-channel rate rounded to whole hertz (WAV's rate is a whole number; the exact rate is in
// the comment), int16 codes (the card's 12-bit codes as they are) or float32 volts, with the
// run's metadata in the comment of the INFO list. The header is rewritten after every batch,
// so a killed run leaves a file that describes the batches it holds.
//
// WAV counts its bytes in 32 bits: a run planned beyond 4 GiB, and a run without a planned
// end, are written as RF64 (WAV with 64-bit sizes, which libsndfile, soundfile, sox and
// ffmpeg read); one without a planned end that stays within 4 GiB becomes plain WAV when it
// ends.
#ifndef QUENDA_TOOL_WAV_CONTAINER_H
#define QUENDA_TOOL_WAV_CONTAINER_H

#include <cstdint>
#include <memory>
#include <string>

#include "output/library_output.h"

namespace quenda_tool {

// planned_scans: the run's scans, 0 when it has no planned end.
std::unique_ptr<Container> wav_container(const std::string& path, unsigned channels,
                                         SampleType type, std::uint64_t planned_scans);

}  // namespace quenda_tool

#endif
