// SPDX-License-Identifier: MIT
// QUENDA's measurement model, stated once for every front end (the C++ API, the quenda tool
// and its scope; the Python package is checked against tests/shared/measurement_cases.json):
// the gain as a factor, what a code is in volts, how many channels the card scans, what a
// rate request gives per channel, and the statistics of a channel in the unit of its run.
// Header-only, standard C++17 and quenda.h only. Nothing here throws: a refused value comes
// back as the message that says why, for each front end to raise in its own way.
#ifndef QUENDA_MEASUREMENT_HPP
#define QUENDA_MEASUREMENT_HPP

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "quenda.h"

namespace quenda {

// ---- Gain -------------------------------------------------------------------------------

// The card's gains as factors. Zor_SetPGA takes the register code 0..3 for them; every
// front end speaks of the factor, and only the 34 functions see the code.
inline constexpr unsigned kGainFactors[] = {1, 2, 4, 8};

// The register code of a gain factor (1 -> 0, 2 -> 1, 4 -> 2, 8 -> 3), or nothing for
// another value.
constexpr std::optional<std::uint8_t> gain_code(unsigned factor) noexcept {
  for (std::uint8_t code = 0; code < 4; ++code) {
    if (kGainFactors[code] == factor) return code;
  }
  return std::nullopt;
}

// The factor of a register code 0..3, or nothing for another code.
constexpr std::optional<unsigned> gain_factor(unsigned code) noexcept {
  if (code > 3) return std::nullopt;
  return kGainFactors[code];
}

inline std::optional<std::string> refuse_gain(std::string_view argument, long long factor) {
  if (factor >= 0 && factor <= 8 && gain_code(static_cast<unsigned>(factor))) return std::nullopt;
  return std::string(argument) + ": " + std::to_string(factor) +
         " is not a gain; give the factor 1, 2, 4 or 8";
}

// ---- Units ------------------------------------------------------------------------------

// What a code means. The card's profile fixes the codes of 0 V and of full scale (ConfigInfo's
// zero and full-scale codes); the volts come from the user: full_scale is the input range in
// volts at gain x1 (10 for +-10 V), and a gain G divides it by G. Without full_scale the
// unit is the code itself.
struct Units {
  double full_scale = 0;  // volts at gain x1; 0: codes
  unsigned gain = 1;      // the factor in use
  double zero_code = 2048;
  double full_scale_code = 4095;

  bool volts() const noexcept { return full_scale > 0; }
  // volts = (code - zero) * full_scale / ((full_scale_code - zero) * gain)
  double volts_per_code() const noexcept {
    return full_scale / ((full_scale_code - zero_code) * gain);
  }
  // A code (or a mean of codes) in the unit.
  double value(double code) const noexcept {
    return volts() ? (code - zero_code) * volts_per_code() : code;
  }
  // A difference of codes (a spread, a peak-to-peak, an RMS about the mean) in the unit.
  double span(double codes) const noexcept { return volts() ? codes * volts_per_code() : codes; }
  // The volts at the full-scale code with this gain.
  double full_scale_at_gain() const noexcept { return full_scale / gain; }
  // "V" or "code".
  const char* unit() const noexcept { return volts() ? "V" : "code"; }
};

// The input range: above 0 and at most 1e6 volts, finite.
inline std::optional<std::string> refuse_full_scale(std::string_view argument, double volts) {
  if (volts > 0 && volts <= 1e6) return std::nullopt;
  return std::string(argument) + ": " + std::to_string(volts) +
         " is not an input range; give the volts at gain x1, above 0 and at most 1000000";
}

// ---- Channels ---------------------------------------------------------------------------

// The most channels one scan can have on a card that scans scan_channels (ConfigInfo's
// count, by model: 32 on models 0 and 2, 39 on model 7, 37 on model 8); StartIntr's count is
// 16 bits wide besides.
constexpr long channel_limit(long scan_channels) noexcept {
  return scan_channels < 1 ? 1 : (scan_channels > 65535 ? 65535 : scan_channels);
}

inline std::optional<std::string> refuse_channels(std::string_view argument, long long channels,
                                                  long scan_channels) {
  const long limit = channel_limit(scan_channels);
  if (channels >= 1 && channels <= limit) return std::nullopt;
  return std::string(argument) + ": " + std::to_string(channels) +
         (channels < 1 ? " is no channel count" : " is more than the card scans") +
         "; give 1 to " + std::to_string(limit);
}

// ---- Rates ------------------------------------------------------------------------------

// The card's own rate request, as StartIntr takes it: N > 0 is N Hz, -N one scan every N
// seconds. Whether N Hz is per channel or shared by the channels depends on the model (per
// channel on model 7, shared on the others); the plan says which. 0 is refused: the card
// would plan it as 1, one scan every 2000 s or so on a shared card, which nobody asks for.
inline constexpr std::int32_t kLowestRate = -100000;
inline constexpr std::int32_t kHighestRate = 100000;

inline std::optional<std::string> refuse_rate(std::string_view argument, long long rate) {
  if (rate != 0 && rate >= kLowestRate && rate <= kHighestRate) return std::nullopt;
  return std::string(argument) + ": " + std::to_string(rate) +
         " is not a rate the card takes; give 1 to 100000 (Hz) or -1 to -100000 (one scan "
         "every N seconds)";
}

// The shortest text of at least six digits that reads back as the same double ("250",
// "7001.166861", "1e+20").
inline std::string number_text(double value) {
  char text[32];
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// The rate a request stands for in Hz, as the card reads it: -N is 1/N Hz.
constexpr double rate_in_hz(std::int32_t rate) noexcept {
  return rate > 0 ? rate : 1.0 / -static_cast<double>(rate);
}

struct RatePlan {
  std::int32_t channels = 1;
  std::int32_t rate = 0;             // the request the card takes (StartIntr's rate)
  double per_channel_hz = 0;         // what it gives per channel (ChannelFrq)
  double asked_per_channel_hz = 0;   // the per-channel rate asked for, or 0
  bool rate_is_per_channel = false;  // the card reads its rate per channel (model 7)

  double total_hz() const noexcept { return per_channel_hz * channels; }
  // What the request asked for, in the terms the card read it: the per-channel Hz asked, or
  // the card's rate per channel or in all.
  double asked_hz() const noexcept {
    if (asked_per_channel_hz > 0) return asked_per_channel_hz;
    return rate_is_per_channel ? rate_in_hz(rate) : rate_in_hz(rate) / channels;
  }
  // How far the plan is from what was asked, as a fraction (+0.02 is 2 % above).
  double deviation() const noexcept { return per_channel_hz / asked_hz() - 1; }
};

// The highest per-channel rate the card gives with channels, over all the requests it takes.
template <class ChannelFrq>
double highest_per_channel_rate(std::int32_t channels, ChannelFrq&& frq) {
  double highest = 0;
  for (std::int32_t rate = kLowestRate; rate <= kHighestRate; ++rate) {
    if (rate != 0) highest = (std::max)(highest, frq(channels, rate));
  }
  return highest;
}

// A per-channel rate: above 0 Hz, and at most the card's highest with channels (above it
// every request is about as far as any other, in doubles exactly so from about 1e20 Hz on:
// the closest would be a guess).
template <class ChannelFrq>
std::optional<std::string> refuse_per_channel_rate(std::string_view argument, double hz,
                                                   std::int32_t channels, ChannelFrq&& frq) {
  if (!(hz > 0)) {
    return std::string(argument) + ": " + number_text(hz) +
           " is not a per-channel rate; give Hz above 0";
  }
  const double highest = highest_per_channel_rate(channels, frq);
  if (hz <= highest * (1 + 1e-12)) return std::nullopt;
  return std::string(argument) + ": " + number_text(hz) +
         " Hz is above the card's highest per-channel rate with " + std::to_string(channels) +
         (channels == 1 ? " channel, " : " channels, ") + number_text(highest) + " Hz";
}

namespace detail {

// The card reads its rate per channel when the channel count changes nothing.
template <class ChannelFrq>
bool rate_is_per_channel(ChannelFrq&& frq) {
  return frq(1, 3000) == frq(2, 3000);
}

}  // namespace detail

// The plan of the card's own request. frq is ChannelFrq (or a stand-in with its signature).
// Check the request first (refuse_channels, refuse_rate).
template <class ChannelFrq>
RatePlan plan_card_rate(std::int32_t channels, std::int32_t rate, ChannelFrq&& frq) {
  RatePlan plan;
  plan.channels = channels;
  plan.rate = rate;
  plan.per_channel_hz = frq(channels, rate);
  plan.rate_is_per_channel = detail::rate_is_per_channel(frq);
  return plan;
}

// The plan of a per-channel rate: of all the requests the card takes, the one whose
// per-channel rate comes closest to hz; of equals, the one nearest the request that would
// give hz exactly were the card not quantised; of those, the lowest.
template <class ChannelFrq>
RatePlan plan_per_channel_rate(std::int32_t channels, double hz, ChannelFrq&& frq) {
  const bool per_channel = detail::rate_is_per_channel(frq);
  const double nominal = per_channel ? hz : hz * channels;
  std::int32_t best = 1;
  double best_error = std::numeric_limits<double>::infinity();
  double best_distance = best_error;
  for (std::int32_t rate = kLowestRate; rate <= kHighestRate; ++rate) {
    if (rate == 0) continue;
    const double error = std::fabs(frq(channels, rate) - hz);
    const double distance = std::fabs(rate_in_hz(rate) - nominal);
    if (error < best_error || (error == best_error && distance < best_distance)) {
      best = rate;
      best_error = error;
      best_distance = distance;
    }
  }
  RatePlan plan = plan_card_rate(channels, best, frq);
  plan.asked_per_channel_hz = hz;
  return plan;
}

// ---- Statistics -------------------------------------------------------------------------

// The sums of one channel's codes, from which its statistics follow in any unit.
struct CodeSums {
  std::uint64_t count = 0;
  std::uint16_t min = 0xFFFF;
  std::uint16_t max = 0;
  double sum = 0;
  double sum_of_squares = 0;

  void add(std::uint16_t code) noexcept {
    min = code < min ? code : min;
    max = code > max ? code : max;
    sum += code;
    sum_of_squares += static_cast<double>(code) * code;
    ++count;
  }
};

// A channel's statistics in the unit of its run. The RMS is the AC RMS, about the mean (the
// standard deviation of the samples): a centred sine of amplitude A gives A / sqrt 2, a DC
// level 0.
struct ChannelStatistics {
  std::uint64_t count = 0;
  double mean = 0;
  double ac_rms = 0;
  double min = 0;
  double max = 0;
  double peak_to_peak = 0;
};

// The mean square about the mean of codes, from their sums (never below 0, whatever the
// rounding).
constexpr double code_variance(double count, double sum, double sum_of_squares) noexcept {
  if (count <= 0) return 0;
  const double mean = sum / count;
  const double variance = sum_of_squares / count - mean * mean;
  return variance > 0 ? variance : 0;
}

inline ChannelStatistics channel_statistics(const CodeSums& s, const Units& units) {
  ChannelStatistics out;
  out.count = s.count;
  if (s.count == 0) return out;
  const double n = static_cast<double>(s.count);
  out.mean = units.value(s.sum / n);
  out.ac_rms = units.span(std::sqrt(code_variance(n, s.sum, s.sum_of_squares)));
  out.min = units.value(s.min);
  out.max = units.value(s.max);
  out.peak_to_peak = units.span(static_cast<double>(s.max) - s.min);
  return out;
}

}  // namespace quenda

#endif
