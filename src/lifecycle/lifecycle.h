// SPDX-License-Identifier: MIT
// Load and unload of the library. The platform's load entry calls these (DllMain on Windows,
// the shared object's constructor and destructor on Linux); tests call them directly.
#pragma once

namespace quenda {

void library_load();

// process_exit: the process is ending and its other threads may already be gone, so nothing
// may wait for them.
void library_unload(bool process_exit);

// In the child of a fork (the platform's fork handler calls it, in the child only): the
// child has none of the parent's threads, the card's producer and the notification thread
// among them, and the card is the parent's. From here on the child's calls find the library
// not initialised and no device to initialise (ERR_DEVICE_NOT_OPEN), and its exit unloads
// nothing, so that it never waits for a thread
// that is not there and never stops the parent's card. Only plain stores: a fork handler
// runs where little else may.
void library_forked_child();
bool library_in_forked_child();

}  // namespace quenda
