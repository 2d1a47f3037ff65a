// Draws a run's waveform envelope into a PNG file with PLplot's pngcairo device.
#ifndef QUENDA_TOOL_WAVEFORM_PLOT_H
#define QUENDA_TOOL_WAVEFORM_PLOT_H

#include <string>

#include "output/waveform_envelope.h"

namespace quenda_tool {

struct PlotSettings {
  int width = 1200;
  int height = 600;
  std::string title;
  std::string y_label;
};

// Throws UsageError where the tool is built without the plot (Windows).
void require_plot_support();

// Writes the plot to path. Throws ToolFailure when nothing was acquired.
void draw_waveform_plot(const std::string& path, const WaveformEnvelope& envelope,
                        double per_channel_rate, const PlotSettings& settings);

}  // namespace quenda_tool

#endif
