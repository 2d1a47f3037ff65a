// What a sample code means: a code, or a voltage when the user gives the input range. The
// card's profile fixes the codes (zero at ZeroCode, full scale at FullScaleCode) but not the
// volts: --full-scale VOLTS is the input range at gain x1 (10 for +-10 V), and a gain of G
// divides it by G.
#ifndef QUENDA_TOOL_SAMPLE_UNITS_H
#define QUENDA_TOOL_SAMPLE_UNITS_H

#include <cstdint>
#include <string>

namespace quenda_tool {

class SampleUnits {
 public:
  SampleUnits() = default;
  // full_scale_volts 0: codes. zero_code and full_scale_code from ConfigInfo.
  SampleUnits(double full_scale_volts, unsigned gain, double zero_code, double full_scale_code)
      : full_scale_volts_(full_scale_volts),
        gain_(gain),
        zero_code_(zero_code),
        full_scale_code_(full_scale_code) {}

  bool volts() const { return full_scale_volts_ > 0; }
  unsigned gain() const { return gain_; }
  // The value of a code (or of a mean of codes) in the unit.
  double value(double code) const {
    return volts() ? (code - zero_code_) * volts_per_code() : code;
  }
  // The value of a root mean square of codes: of the codes themselves, or of the voltages
  // (from the mean and the mean square of the codes).
  double rms_value(double mean_code, double mean_square_code) const;
  double volts_per_code() const {
    return full_scale_volts_ / ((full_scale_code_ - zero_code_) * gain_);
  }
  // "V" or "code".
  const char* unit() const { return volts() ? "V" : "code"; }
  // A line for the metadata: "V: code 2048 is 0 V, code 4095 is +10 V (--full-scale 10 at
  // gain x1, x1 in use)", or "code (0..4095, no --full-scale)".
  std::string describe() const;

 private:
  double full_scale_volts_ = 0;
  unsigned gain_ = 1;
  double zero_code_ = 2048;
  double full_scale_code_ = 4095;
};

// The card's gain settings: 1, 2, 4 or 8; Zor_SetPGA takes 0 to 3 for them.
std::uint32_t gain_setting(unsigned gain);
// Sets the gain (Zor_SetPGA); throws CallFailed.
void set_gain(unsigned gain);

}  // namespace quenda_tool

#endif
