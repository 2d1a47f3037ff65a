// SPDX-License-Identifier: MIT
// The plot's page with PLplot, the same on every platform: colours, panels, axes and labels.
#include "output/waveform_plot_page.h"

#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "output/channel_colours.h"

namespace quenda_tool {
namespace {

// Colour map 0: index 0 the background, 1 the axes and labels, 2 the grid, then one per
// colour of the channels.
constexpr int kGridColour = 2;
constexpr int kFirstChannelColour = 3;

struct Range {
  double low, high;
};

// The range of the group's values, with a margin.
Range value_range(const WaveformEnvelope& envelope, PanelGroup group, const SampleUnits& units) {
  int low = 0xFFFF, high = 0;
  for (const WaveformEnvelope::Column& column : envelope.columns()) {
    if (!column.filled) continue;
    for (unsigned c = group.first; c < group.first + group.count; ++c) {
      low = std::min<int>(low, column.min[c]);
      high = std::max<int>(high, column.max[c]);
    }
  }
  double margin = std::max(4.0, (high - low) * 0.05);
  double a = units.value(low - margin), b = units.value(high + margin);
  return {std::min(a, b), std::max(a, b)};
}

void set_colours() {
  plscmap0n(kFirstChannelColour + static_cast<int>(kChannelColours.size()));
  plscol0(0, 255, 255, 255);
  plscol0(1, 40, 40, 40);
  plscol0(kGridColour, 215, 215, 215);
  for (unsigned c = 0; c < kChannelColours.size(); ++c) {
    const Rgb& rgb = kChannelColours[c];
    plscol0(kFirstChannelColour + static_cast<int>(c), rgb.r, rgb.g, rgb.b);
  }
}

unsigned channel_number(unsigned c, const std::vector<unsigned>& names) {
  return c < names.size() ? names[c] : c;
}

int channel_colour(unsigned channel) {
  return kFirstChannelColour + static_cast<int>(channel % kChannelColours.size());
}

// One channel: within each column a stroke from its minimum to its maximum, joined to the
// next column; a gap of unfilled columns (lost blocks, an early stop) breaks the line.
void draw_channel(const WaveformEnvelope& envelope, unsigned channel, unsigned number, double rate,
                  double start_time, const SampleUnits& units) {
  std::vector<PLFLT> x, y;
  auto flush = [&] {
    if (x.size() >= 2) plline(static_cast<PLINT>(x.size()), x.data(), y.data());
    if (x.size() == 1) plstring(1, x.data(), y.data(), "#(210)");
    x.clear();
    y.clear();
  };
  plcol0(channel_colour(number));
  for (const WaveformEnvelope::Column& column : envelope.columns()) {
    if (!column.filled) {
      flush();
      continue;
    }
    double t = start_time + static_cast<double>(column.first_scan) / rate;
    x.push_back(t);
    y.push_back(units.value(column.min[channel]));
    if (column.max[channel] != column.min[channel]) {
      x.push_back(t);
      y.push_back(units.value(column.max[channel]));
    }
  }
  flush();
}

// The names of the panel's channels beside it, each in its colour, top to bottom.
void label_channels(PanelGroup group, const std::vector<unsigned>& names) {
  for (unsigned j = 0; j < group.count; ++j) {
    const unsigned number = channel_number(group.first + j, names);
    plcol0(channel_colour(number));
    double position = 1.0 - (j + 0.5) / group.count;
    plmtex("rv", 1.0, position, 0.0, ("ch" + std::to_string(number)).c_str());
  }
}

// A dashed vertical line at the trigger.
void draw_trigger_marker(double time, Range values) {
  PLFLT x[2] = {time, time}, y[2] = {values.low, values.high};
  PLINT mark = 1500, space = 1500;
  plstyl(1, &mark, &space);
  plcol0(1);
  plline(2, x, y);
  plstyl(0, nullptr, nullptr);
}

}  // namespace

void draw_plot_page(const WaveformEnvelope& envelope, double rate, const PlotSettings& settings) {
  const auto& columns = envelope.columns();
  auto last = std::find_if(columns.rbegin(), columns.rend(),
                           [](const WaveformEnvelope::Column& c) { return c.filled; });

  set_colours();
  plinit();
  plscol0a(0, 255, 255, 255, 1.0);
  pladv(0);
  double end = settings.start_time + static_cast<double>(last->first_scan) / rate;
  double start = settings.start_time + static_cast<double>(columns.front().first_scan) / rate;
  if (end <= start) end = start + 1.0 / rate;

  const std::vector<PanelGroup> groups = panel_groups(envelope.channels());
  const double top = 0.92, bottom = 0.1, left = 0.09, right = 0.9;
  const double height = (top - bottom) / static_cast<double>(groups.size());
  const double gap = groups.size() > 1 ? std::min(0.015, height * 0.15) : 0.0;
  const std::string unit = settings.units.volts() ? "V" : settings.raw ? "raw code" : "code";
  plschr(0, groups.size() > 4 ? 0.65 : 0.85);
  plsyax(8, 0);  // plain numbers on the value axes, no separate power of ten
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const double panel_top = top - height * static_cast<double>(i);
    plvpor(left, right, panel_top - height + gap, panel_top);
    Range values = value_range(envelope, groups[i], settings.units);
    plwind(start, end, values.low, values.high);
    plcol0(kGridColour);
    plbox("g", 0, 0, "g", 0, 0);
    plcol0(1);
    const bool bottom_panel = i + 1 == groups.size();
    // PLplot picks the value ticks for the panel's range, so every panel has labelled ticks
    // in the run's unit; the unit stands clear of the widest label ("-10.0", "4000").
    plbox(bottom_panel ? "bcnst" : "bcst", 0, 0, "bcnstv", 0, 0);
    plmtex("l", 6.0, 0.5, 0.5, unit.c_str());
    if (i == 0) plmtex("t", 1.2, 0.5, 0.5, settings.title.c_str());
    if (bottom_panel) plmtex("b", 2.6, 0.5, 0.5, "time [s]");
    plwidth(1.5);
    for (unsigned c = groups[i].first; c < groups[i].first + groups[i].count; ++c) {
      draw_channel(envelope, c, channel_number(c, settings.names), rate, settings.start_time,
                   settings.units);
    }
    if (settings.trigger_time) draw_trigger_marker(*settings.trigger_time, values);
    plwidth(1.0);
    label_channels(groups[i], settings.names);
  }
  plend();
}

}  // namespace quenda_tool
