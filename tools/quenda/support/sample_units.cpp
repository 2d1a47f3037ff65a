#include "support/sample_units.h"

#include <cmath>

#include "quenda.h"
#include "support/error_codes.h"
#include "support/format.h"

namespace quenda_tool {

double SampleUnits::rms_value(double mean_code, double mean_square_code) const {
  if (!volts()) return std::sqrt(mean_square_code);
  // mean((c - z)^2) = mean(c^2) - 2 z mean(c) + z^2
  double centred = mean_square_code - 2 * zero_code_ * mean_code + zero_code_ * zero_code_;
  return std::sqrt(std::max(centred, 0.0)) * volts_per_code();
}

std::string SampleUnits::describe() const {
  if (!volts()) {
    return format_text("code (zero at %s, full scale at %s; no --full-scale given)",
                       format_number(zero_code_).c_str(), format_number(full_scale_code_).c_str());
  }
  return format_text("V (code %s is 0 V, code %s is +%s V: --full-scale %s at gain x1, x%u in use)",
                     format_number(zero_code_).c_str(), format_number(full_scale_code_).c_str(),
                     format_number(full_scale_volts_ / gain_).c_str(),
                     format_number(full_scale_volts_).c_str(), gain_);
}

std::uint32_t gain_setting(unsigned gain) {
  switch (gain) {
    case 2:
      return 1;
    case 4:
      return 2;
    case 8:
      return 3;
    default:
      return 0;
  }
}

void set_gain(unsigned gain) {
  if (!Zor_SetPGA(gain_setting(gain))) throw_last_error("Zor_SetPGA");
}

}  // namespace quenda_tool
