// SPDX-License-Identifier: MIT
// What a sample code means: a code, or a voltage when the user gives the input range, by the
// measurement model of the C++ API (quenda/measurement.hpp): --full-scale VOLTS is the input
// range at gain x1 (10 for +-10 V), and a gain of G divides it by G.
#ifndef QUENDA_TOOL_SAMPLE_UNITS_H
#define QUENDA_TOOL_SAMPLE_UNITS_H

#include <cstdint>
#include <string>

#include "quenda/measurement.hpp"

namespace quenda_tool {

class SampleUnits {
 public:
  SampleUnits() = default;
  // full_scale_volts 0: codes. zero_code and full_scale_code from ConfigInfo.
  SampleUnits(double full_scale_volts, unsigned gain, double zero_code, double full_scale_code)
      : units_{full_scale_volts, gain, zero_code, full_scale_code} {}

  const quenda::Units& units() const { return units_; }
  bool volts() const { return units_.volts(); }
  unsigned gain() const { return units_.gain; }
  // The value of a code (or of a mean of codes) in the unit.
  double value(double code) const { return units_.value(code); }
  double volts_per_code() const { return units_.volts_per_code(); }
  // "V" or "code".
  const char* unit() const { return units_.unit(); }
  // A line for the metadata: "V (code 2048 is 0 V, code 4095 is +5 V: --full-scale 10 at
  // gain x1, x2 in use)", or "code (zero at 2048, full scale at 4095; no --full-scale given)".
  std::string describe() const;

 private:
  quenda::Units units_;
};

// Sets the gain, the factor 1, 2, 4 or 8 (Zor_SetPGA with its code); throws CallFailed.
void set_gain(unsigned gain);

}  // namespace quenda_tool

#endif
