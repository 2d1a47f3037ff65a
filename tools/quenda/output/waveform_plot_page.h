// SPDX-License-Identifier: MIT
// The plot's page, drawn with PLplot the same way on every platform: one panel per channel
// (per group of channels when there are many) on a shared time axis, each channel in its
// colour, in codes or volts. Linux draws it with the pngcairo device
// (waveform_plot_module.cpp), Windows into a buffer of its own (waveform_plot_win32.cpp).
#ifndef QUENDA_TOOL_WAVEFORM_PLOT_PAGE_H
#define QUENDA_TOOL_WAVEFORM_PLOT_PAGE_H

#include "output/waveform_envelope.h"
#include "output/waveform_plot.h"

namespace quenda_tool {

// Draws on PLplot's current stream, whose device and output the caller has chosen but not
// started: sets the colours, starts it (plinit), draws every panel and ends it (plend). The
// envelope holds at least one filled column (has_samples_to_plot).
void draw_plot_page(const WaveformEnvelope& envelope, double rate, const PlotSettings& settings);

}  // namespace quenda_tool

#endif
