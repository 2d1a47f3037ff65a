// SPDX-License-Identifier: MIT
// The card's memory comes from its host: each host defines these two functions (the in-process
// host with the C++ heap, the kernel-mode host with counted pool memory). The card takes
// memory when an acquisition starts and for its signal tables, never while it fills blocks.
#pragma once

#include <cstddef>

extern "C" {
// nullptr when there is none.
void* qm_card_allocate(std::size_t bytes);
void qm_card_release(void* memory);
}
