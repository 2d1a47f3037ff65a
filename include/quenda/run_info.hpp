// SPDX-License-Identifier: MIT
// What travels with a run's samples in every front end: the card's own name, where the
// samples come from, the rate plan, the start, the channels and the unit.
#ifndef QUENDA_RUN_INFO_HPP
#define QUENDA_RUN_INFO_HPP

#include <chrono>
#include <string>
#include <vector>

#include "quenda/measurement.hpp"
#include "quenda/provenance.hpp"

namespace quenda {

// The names of a run's columns: "ch0", "ch1", ... (the CSV's column names), by the card
// numbers of the kept channels (quenda/channel_list.hpp), or 0 to count - 1 when none given.
inline std::vector<std::string> channel_names(unsigned count,
                                              const std::vector<unsigned>& numbers = {}) {
  std::vector<std::string> names;
  names.reserve(count);
  for (unsigned c = 0; c < count; ++c) {
    names.push_back("ch" + std::to_string(c < numbers.size() ? numbers[c] : c));
  }
  return names;
}

struct RunInfo {
  std::string card;  // the card's name as it reports itself (ConfigInfo): "ZOR3816"
  Provenance source;
  Simulated simulated = Simulated::unknown;  // source.simulated
  RatePlan plan;
  double per_channel_rate = 0;                       // Hz, plan.per_channel_hz
  std::chrono::system_clock::time_point start_time;  // when the card was started
  std::vector<std::string> channels;                 // channel_names()
  Units units;
  std::string unit;  // "V" or "code"
};

}  // namespace quenda

#endif
