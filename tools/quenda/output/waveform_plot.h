// SPDX-License-Identifier: MIT
// Draws a run's waveform envelope into a PNG file with PLplot (the page:
// output/waveform_plot_page.cpp). On Linux the drawing is a module of its own (quenda_plot.so,
// output/waveform_plot_module.cpp), loaded when a plot is asked for; on Windows PLplot is
// linked into quenda.exe (output/waveform_plot_win32.cpp).
#ifndef QUENDA_TOOL_WAVEFORM_PLOT_H
#define QUENDA_TOOL_WAVEFORM_PLOT_H

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/waveform_envelope.h"
#include "support/sample_units.h"

namespace quenda_tool {

// A text that the plot puts on the page, where PLplot puts it: its box in millimetres from the
// page's lower left corner (for a tick label, the box of plbox's placement of it). A text's
// length is PLplot's measure of it on the device; a line of it is 1.3 character heights,
// which holds the glyphs that the device draws.
struct PlotText {
  enum class Kind {
    kPage,       // the page itself (no text): the box of everything
    kPanel,      // a panel's frame (no text)
    kValueTick,  // a tick value on a panel's value axis
    kTimeTick,   // a tick value on the time axis, below the bottom panel
    kValueUnit,  // the unit of the value axes, beside the panels
    kTimeUnit,   // "time [s]", below the time ticks
    kTitle,
    kChannelName  // a channel's name beside its panel, in its colour
  };
  Kind kind;
  std::string text;
  double value = 0;    // the tick's value
  unsigned panel = 0;  // the panel it belongs to (the title and units: 0)
  double left, right, bottom, top;
};

struct PlotSettings {
  int width = 1200;
  int height = 600;
  std::string title;
  SampleUnits units;
  bool raw = false;                    // the axis then says raw codes
  std::vector<unsigned> names;         // the card number of each channel (0, 1, ... when empty)
  double start_time = 0;               // the run's time of the envelope's scan 0, in seconds
  std::optional<double> trigger_time;  // a marker at the trigger, in the run's time
  // When set, told of every text drawn and of the page and panels (how the tests read the
  // layout back).
  std::function<void(const PlotText&)> on_text;
};

// At most this many panels; more channels share panels, in groups of consecutive channels.
constexpr unsigned kMostPanels = 8;

// The channels of each panel: the first channel and the count, for channels channels.
struct PanelGroup {
  unsigned first, count;
};
inline std::vector<PanelGroup> panel_groups(unsigned channels) {
  const unsigned per_panel = (channels + kMostPanels - 1) / kMostPanels;
  std::vector<PanelGroup> groups;
  for (unsigned first = 0; first < channels; first += per_panel) {
    groups.push_back({first, std::min(per_panel, channels - first)});
  }
  return groups;
}
// Throws ToolFailure where the plot cannot be drawn: the plot's module (Linux) or PLplot's
// fonts (Windows) missing.
void require_plot_support();

// Whether the envelope holds anything to plot.
inline bool has_samples_to_plot(const WaveformEnvelope& envelope, double per_channel_rate) {
  const auto& columns = envelope.columns();
  return per_channel_rate > 0 &&
         std::any_of(columns.begin(), columns.end(),
                     [](const WaveformEnvelope::Column& c) { return c.filled; });
}

// Writes the plot to path. Throws ToolFailure when nothing was acquired.
void draw_waveform_plot(const std::string& path, const WaveformEnvelope& envelope,
                        double per_channel_rate, const PlotSettings& settings);

}  // namespace quenda_tool

// The module's one entry: 1 when drawn; 0 with the reason in error (NUL-terminated). The
// module is built with the tool and is loaded by it only, so C++ types pass; the name
// carries a version so that a module of another build is not taken.
#define QUENDA_PLOT_ENTRY quenda_draw_waveform_plot_2
#define QUENDA_PLOT_NAME_OF(entry) #entry
#define QUENDA_PLOT_NAME(entry) QUENDA_PLOT_NAME_OF(entry)
using QuendaPlotEntry = int (*)(const char* path, const quenda_tool::WaveformEnvelope* envelope,
                                double rate, const quenda_tool::PlotSettings* settings, char* error,
                                std::size_t error_size);

#endif
