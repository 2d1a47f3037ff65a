// SPDX-License-Identifier: MIT
// A C++ API program that saves a run with quenda/hdf5.hpp, for save_check.py:
//   save_program FILE codes|volts   4 channels at rate 4000, 10 blocks of 100 scans
//   save_program FILE capture       the capture around ch0 rising through 2048, 30 + 30 scans
//   save_program FILE capture-least the same, marked as after a gap before the trigger that
//                                   could not be measured (250 scans lost at the least)
#include <cstdio>
#include <string>

#include "quenda/hdf5.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: save_program FILE codes|volts|capture|capture-least\n");
    return 2;
  }
  const std::string kind = argv[2];
  try {
    quenda::Card card;
    quenda::AcquisitionSettings settings{4, 4000, 0, kind == "volts" ? 10.0 : 0.0, 100};
    if (kind == "capture" || kind == "capture-least") {
      settings = {1, 0, 1000, 0, 50};
      quenda::Capture capture =
          card.acquire(settings, {{0, quenda::Slope::rising, 2048, 0}, 30, 60, 0});
      if (kind == "capture-least") {
        capture.lost_before = 250;
        capture.lost_before_exact = false;
      }
      quenda::Hdf5Writer file(argv[1], quenda::hdf5_settings(capture, settings));
      file.append(capture);
      file.close();
      std::printf("%llu\n", static_cast<unsigned long long>(capture.trigger_index));
      return 0;
    }
    quenda::Acquisition run = card.acquire(settings);
    quenda::Hdf5Writer file(argv[1], quenda::hdf5_settings(run));
    while (file.scans() < 1000) {
      std::optional<quenda::Block> block = run.wait(std::chrono::seconds(10));
      if (!block) throw std::runtime_error("no block came");
      file.append(*block);
    }
    run.stop();
    file.close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "save_program: %s\n", e.what());
    return 1;
  }
  return 0;
}
