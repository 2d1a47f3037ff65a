// SPDX-License-Identifier: MIT
// The in-process card's memory: the C++ heap.
#include <new>

#include "sim/card/sim_memory.h"

extern "C" {

void* qm_card_allocate(std::size_t bytes) {
  return ::operator new(bytes, std::nothrow);
}

void qm_card_release(void* memory) {
  ::operator delete(memory);
}

}  // extern "C"
