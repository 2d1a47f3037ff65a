// SPDX-License-Identifier: MIT
#include "support/sample_units.h"

#include "quenda.h"
#include "support/error_codes.h"
#include "support/format.h"

namespace quenda_tool {

std::string SampleUnits::describe() const {
  const quenda::Units& u = units_;
  if (!volts()) {
    return format_text("code (zero at %s, full scale at %s; no --full-scale given)",
                       format_number(u.zero_code).c_str(), format_number(u.full_scale_code).c_str());
  }
  return format_text("V (code %s is 0 V, code %s is +%s V: --full-scale %s at gain x1, x%u in use)",
                     format_number(u.zero_code).c_str(), format_number(u.full_scale_code).c_str(),
                     format_number(u.full_scale_at_gain()).c_str(),
                     format_number(u.full_scale).c_str(), u.gain);
}

// --gain's check allows the factors only.
void set_gain(unsigned gain) {
  if (!Zor_SetPGA(quenda::gain_code(gain).value_or(0))) throw_last_error("Zor_SetPGA");
}

}  // namespace quenda_tool
