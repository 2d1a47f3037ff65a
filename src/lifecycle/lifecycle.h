// Load and unload of the library. The platform's load entry calls these (DllMain on Windows,
// the shared object's constructor and destructor on Linux); tests call them directly.
#pragma once

namespace quenda {

void library_load();

// process_exit: the process is ending and its other threads may already be gone, so nothing
// may wait for them.
void library_unload(bool process_exit);

}  // namespace quenda
