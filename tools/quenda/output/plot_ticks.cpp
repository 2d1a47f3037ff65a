// SPDX-License-Identifier: MIT
#include "output/plot_ticks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quenda_tool {

double round_step_at_least(double least) {
  const double power = std::pow(10.0, std::floor(std::log10(least)));
  for (double mantissa : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    // A hair of tolerance, so that 0.3 / 3 is 0.1 and not 0.2.
    if (mantissa * power >= least * (1 - 1e-9)) return mantissa * power;
  }
  return 10 * power;
}

double choose_step(AxisSpan span, double length_mm, double most_intervals,
                   const std::function<double(double step)>& pitch_mm) {
  const double range = span.high - span.low;
  double step = round_step_at_least(range / most_intervals);
  // Each round step is at least a fifth larger than the one before: within a hundred tries
  // the step outgrows the span, and one tick has all the room there is.
  for (int tries = 0; tries < 100 && step / range * length_mm < pitch_mm(step); ++tries) {
    step = round_step_at_least(step * 1.001);
  }
  return step;
}

std::vector<double> labelled_ticks(AxisSpan span, double step) {
  // The walk of PLplot's plbox: from the first multiple past the low end, a step at a time,
  // over its window, which plwind widens by 1e-5 of the span on each side.
  const double widen = (span.high - span.low) * 1e-5;
  span = {span.low - widen, span.high + widen};
  std::vector<double> ticks;
  for (double t = step * (1 + std::floor(span.low / step)); t >= span.low && t <= span.high;
       t += step) {
    ticks.push_back(t);
  }
  return ticks;
}

AxisSpan keep_labels_inside(AxisSpan span, double step, double edge) {
  const std::vector<double> ticks = labelled_ticks(span, step);
  if (ticks.empty()) return span;
  span.low = std::min(span.low, ticks.front() - edge);
  span.high = std::max(span.high, ticks.back() + edge);
  return span;
}

std::string tick_label(double value, double step) {
  // The fewest decimals that write the step itself (2.5: 1, 0.02: 2, 50: 0).
  int decimals = 0;
  for (double scaled = step;
       decimals < 15 && std::fabs(scaled - std::round(scaled)) > 1e-6 * scaled; scaled *= 10) {
    ++decimals;
  }
  if (std::fabs(value) < step * 1e-6) value = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace quenda_tool
