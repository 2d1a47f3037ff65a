// SPDX-License-Identifier: MIT
// The load entry of libquenda.so: the load steps run when the shared object is loaded into a
// process and the unload steps when it is unloaded (dlclose or process exit).
#include <pthread.h>

#include "lifecycle/lifecycle.h"

namespace {

void in_forked_child() {
  quenda::library_forked_child();
}

struct LoadEntry {
  LoadEntry() {
    quenda::library_load();
    // In the child of a fork the parent's threads are gone: see library_forked_child. (A
    // dlclose takes the handler away again.)
    pthread_atfork(nullptr, nullptr, &in_forked_child);
  }
  ~LoadEntry() { quenda::library_unload(false); }
};

// Constructed after the library's other statics (it is defined last in link order) and so
// destroyed before them.
LoadEntry entry;

}  // namespace
