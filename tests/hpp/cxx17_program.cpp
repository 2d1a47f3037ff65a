// SPDX-License-Identifier: MIT
// The C++ API built as C++17 (the oldest standard it supports): a short acquisition and
// every kind of call, so that the header's templates are instantiated under C++17 too.
#include <chrono>
#include <cstdint>

#include "quenda.hpp"

std::uint64_t cxx17_acquire_blocks(int blocks) {
  quenda::Card card;
  if (card.info().name != "ZOR3816" || card.plan_rate(2, 1000) <= 0) return 0;
  card.port_out16(0x300, 0x1234);
  if (card.port_in16(0x300) != 0x1234) return 0;
  quenda::AcquisitionSettings settings;
  settings.channels = 2;
  settings.scans = 20;
  quenda::Acquisition run = card.acquire(settings);
  std::uint64_t samples = 0;
  for (int i = 0; i < blocks; ++i) {
    std::optional<quenda::Block> block = run.wait(std::chrono::seconds(20));
    if (!block) return 0;
    samples += block->size();
  }
  run.stop();
  return samples;
}
