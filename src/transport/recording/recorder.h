// SPDX-License-Identifier: MIT
// QUENDA_RECORD=FILE: every device request of the chosen transport, with its answer, and every
// block-ready notification, written to FILE as they happen (recording_format.h), each line
// flushed before the request returns. QUENDA_RECORD_BLOCKS=N keeps the whole of the first N
// block answers (reads of blocks and snapshots) and only the header word of later ones.
//
// The notifications are seen by standing between the driver and the library's ready event:
// the start request goes to the driver naming an event of the recorder's own, whose relay
// thread writes "notify" and sets the library's event. What the 34 functions do and send is
// otherwise unchanged; the recording holds the start request as the library made it.
#pragma once

#include "transport/transport.h"

namespace quenda::transport::recording {

// Starts a recording when QUENDA_RECORD names a file (the load calls this once, after the
// transport is chosen). A file that cannot be written is said on standard error and nothing
// is recorded: the recording is the user's request, the card's use goes on without it.
void begin_from_environment();
bool active();

Handle recorded_open(const Transport& transport, const char* path);
bool recorded_control(const Transport& transport, Handle device, std::uint32_t code,
                      const void* in, std::uint32_t in_size, void* out, std::uint32_t out_size);
void recorded_close(const Transport& transport, Handle device);

}  // namespace quenda::transport::recording
