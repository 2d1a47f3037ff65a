// The load entry of libquenda.so: the load steps run when the shared object is loaded into a
// process and the unload steps when it is unloaded (dlclose or process exit).
#include "lifecycle/lifecycle.h"

namespace {

struct LoadEntry {
  LoadEntry() { quenda::library_load(); }
  ~LoadEntry() { quenda::library_unload(false); }
};

// Constructed after the library's other statics (it is defined last in link order) and so
// destroyed before them.
LoadEntry entry;

}  // namespace
