// SPDX-License-Identifier: MIT
#include "commands/unit_options.h"

#include <CLI/CLI.hpp>

#include "commands/option_checks.h"
#include "support/card_queries.h"

namespace quenda_tool {

void add_full_scale_option(CLI::App& command, double& volts, const char* help) {
  command.add_option("--full-scale", volts, help)
      ->check(number_above(0))
      ->check(number_at_most(1e6));
}

void add_unit_options(CLI::App& command, UnitOptions& options) {
  add_full_scale_option(command, options.full_scale,
                        "The input range in volts at gain x1 (10 for +-10 V): samples in volts");
  command.add_option("--gain", options.gain,
                     "The card's gain as a factor: 1, 2, 4 or 8 (Zor_SetPGA takes its code 0-3)")
      ->check(one_of(kGainWords));
}

SampleUnits units_for(const UnitOptions& options) {
  ConfigInfoValues card = read_config_info();
  return SampleUnits(options.full_scale, options.gain, card.zero_code, card.full_scale_code);
}

}  // namespace quenda_tool
