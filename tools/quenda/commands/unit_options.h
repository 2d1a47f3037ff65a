// SPDX-License-Identifier: MIT
// --full-scale and --gain, shared by the commands that show samples.
#ifndef QUENDA_TOOL_UNIT_OPTIONS_H
#define QUENDA_TOOL_UNIT_OPTIONS_H

#include "support/sample_units.h"

namespace CLI {
class App;
}

namespace quenda_tool {

struct UnitOptions {
  double full_scale = 0;  // volts at gain x1, 0: codes
  unsigned gain = 1;
};

void add_unit_options(CLI::App& command, UnitOptions& options);

// --full-scale alone (volts above 0, at most 1e6), with the command's own help.
void add_full_scale_option(CLI::App& command, double& volts, const char* help);

// The units the options give on this card (its zero and full-scale codes from ConfigInfo).
SampleUnits units_for(const UnitOptions& options);

}  // namespace quenda_tool

#endif
