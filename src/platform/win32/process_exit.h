// SPDX-License-Identifier: MIT
// Whether the process is ending. DllMain marks it before the unload runs at process exit,
// when the system has already ended every other thread of the process: from then on nothing
// may wait for another thread, since the thread may be gone without a trace.
#pragma once

namespace quenda::platform::win32 {

void mark_process_exit();
bool process_exit_begun();

}  // namespace quenda::platform::win32
