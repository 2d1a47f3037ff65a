// SPDX-License-Identifier: MIT
#include "core/library_state.h"

#include <new>

namespace quenda {
namespace {
LibraryState g_state;
}  // namespace

LibraryState& state() {
  return g_state;
}

void reset_state() {
  // Every member has a trivial destructor; constructing anew gives the load-time zeros.
  g_state.~LibraryState();
  new (&g_state) LibraryState();
}

}  // namespace quenda
