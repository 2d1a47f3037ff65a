// SPDX-License-Identifier: MIT
// An application's C++ program over the installed quenda.hpp: the same run as
// examples/acquire_blocks.c (4 channels, 100 scans per block, 20 blocks), through the C++ API
// and its quenda_cpp library.
#include <chrono>
#include <cstdio>

#include "quenda.hpp"

int main() try {
  quenda::Card card;
  quenda::Acquisition run = card.acquire({4, 20000, 100});
  int read = 0;
  unsigned last_first = 0;
  for (; read < 20; ++read) {
    std::optional<quenda::Block> block = run.wait(std::chrono::seconds(5));
    if (!block) return std::puts("no block within 5 s"), 1;
    last_first = (*block)(0, 0);
  }
  std::printf("read %d blocks of %u bytes, %u gaps; first sample of the last block: %u\n", read,
              run.block_bytes(), static_cast<unsigned>(run.lost()), last_first);
  return run.lost() == 0 ? 0 : 1;
} catch (const std::exception& error) {
  std::fprintf(stderr, "%s\n", error.what());
  return 1;
}
