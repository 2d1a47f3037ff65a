// Draws a run's waveform envelope into a PNG file with PLplot's pngcairo device: one panel
// per channel (per group of channels when there are many) on a shared time axis, each
// channel in its colour, in codes or volts.
#ifndef QUENDA_TOOL_WAVEFORM_PLOT_H
#define QUENDA_TOOL_WAVEFORM_PLOT_H

#include <optional>
#include <string>
#include <vector>

#include "output/waveform_envelope.h"
#include "support/sample_units.h"

namespace quenda_tool {

struct PlotSettings {
  int width = 1200;
  int height = 600;
  std::string title;
  SampleUnits units;
  bool raw = false;                    // the axis then says raw codes
  std::vector<unsigned> names;         // the card number of each channel (0, 1, ... when empty)
  double start_time = 0;               // the run's time of the envelope's scan 0, in seconds
  std::optional<double> trigger_time;  // a marker at the trigger, in the run's time
};

// At most this many panels; more channels share panels, in groups of consecutive channels.
constexpr unsigned kMostPanels = 8;

// The channels of each panel: the first channel and the count, for channels channels.
struct PanelGroup {
  unsigned first, count;
};
std::vector<PanelGroup> panel_groups(unsigned channels);
// Throws UsageError where the tool is built without the plot (Windows).
void require_plot_support();

// Writes the plot to path. Throws ToolFailure when nothing was acquired.
void draw_waveform_plot(const std::string& path, const WaveformEnvelope& envelope,
                        double per_channel_rate, const PlotSettings& settings);

}  // namespace quenda_tool

#endif
