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

// The length in millimetres of a text in PLplot's stroke fonts at the current character
// height: PLplot's plstrl, which a static PLplot links in (its shared library does not export
// it), for a device that does not measure its texts itself.
using StrokeTextLength = double (*)(const char* text);

// Draws on PLplot's current stream, whose device and output the caller has chosen but not
// started: sets the colours, starts it (plinit), draws every panel and ends it (plend). The
// envelope holds at least one filled column (has_samples_to_plot). stroke_length measures the
// texts where the device cannot (null: every text is estimated there).
void draw_plot_page(const WaveformEnvelope& envelope, double rate, const PlotSettings& settings,
                    StrokeTextLength stroke_length = nullptr);

}  // namespace quenda_tool

#endif
