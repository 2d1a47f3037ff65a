// SPDX-License-Identifier: MIT
// An application's C++ program that saves its run as HDF5 with the installed quenda/hdf5.hpp
// and quenda_hdf5: the run of cpp_consumer.cpp, each block appended to a file as it comes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "quenda/hdf5.hpp"

int main() try {
  const std::string path = "/tmp/quenda-hdf5-consumer-" + std::to_string(getpid()) + ".h5";
  quenda::Card card;
  quenda::Acquisition run = card.acquire({4, 20000, 100});
  quenda::Hdf5Writer file(path, quenda::hdf5_settings(run));
  int read = 0;
  for (; read < 20; ++read) {
    std::optional<quenda::Block> block = run.wait(std::chrono::seconds(5));
    if (!block) return std::puts("no block within 5 s"), 1;
    file.append(*block);
  }
  file.close();
  std::remove(path.c_str());
  std::printf("read %d blocks of %u bytes, %u gaps; saved %llu scans as HDF5\n", read,
              run.block_bytes(), static_cast<unsigned>(run.lost()),
              static_cast<unsigned long long>(file.scans()));
  return run.lost() == 0 && file.scans() == 2000 ? 0 : 1;
} catch (const std::exception& error) {
  std::fprintf(stderr, "%s\n", error.what());
  return 1;
}
