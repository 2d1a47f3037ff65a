// SPDX-License-Identifier: MIT
// The tick steps of the plot's axes and the text of their labels. PLplot places the ticks at
// the multiples of the step handed to plbox and writes a label at each; what is chosen here
// is only how far apart they are (so that their labels have room on a short panel or a narrow
// page) and how many decimals a label has (those of the step, the same on the whole axis).
#ifndef QUENDA_TOOL_PLOT_TICKS_H
#define QUENDA_TOOL_PLOT_TICKS_H

#include <functional>
#include <string>
#include <vector>

namespace quenda_tool {

struct AxisSpan {
  double low, high;
};

// The smallest step of 1, 2, 2.5 or 5 times a power of ten that is at least least (> 0).
double round_step_at_least(double least);

// The step for an axis that shows span over length_mm: the smallest round step that divides
// the span into at most most_intervals and leaves at least pitch_mm(step) millimetres from one
// tick to the next.
double choose_step(AxisSpan span, double length_mm, double most_intervals,
                   const std::function<double(double step)>& pitch_mm);

// The multiples of step that PLplot labels on an axis over span: those from its low end to its
// high end (as PLplot's window is, a hair wider).
std::vector<double> labelled_ticks(AxisSpan span, double step);

// span widened where a labelled tick would stand nearer than edge to an end, so that every
// label, edge from its tick's centre to its side, stays within the axis.
AxisSpan keep_labels_inside(AxisSpan span, double step, double edge);

// The label of a tick: the value with as many decimals as the step has ("-5", "0.25", "2"),
// and "0" for a value that is zero but for rounding.
std::string tick_label(double value, double step);

}  // namespace quenda_tool

#endif
