#include "output/waveform_plot.h"

#include <plplot.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "support/error_codes.h"

namespace quenda_tool {
namespace {

// Colour map 0: index 0 the background, 1 the axes and labels, 2 the grid, then one per
// channel.
constexpr int kGridColour = 2;
constexpr int kFirstChannelColour = 3;
struct Rgb {
  int r, g, b;
};
constexpr std::array<Rgb, 10> kChannelColours{{{31, 119, 180},
                                               {214, 39, 40},
                                               {44, 160, 44},
                                               {255, 127, 14},
                                               {148, 103, 189},
                                               {140, 86, 75},
                                               {227, 119, 194},
                                               {127, 127, 127},
                                               {188, 189, 34},
                                               {23, 190, 207}}};

struct Range {
  double low, high;
};

Range code_range(const WaveformEnvelope& envelope) {
  int low = 0xFFFF, high = 0;
  for (const WaveformEnvelope::Column& column : envelope.columns()) {
    if (!column.filled) continue;
    for (unsigned c = 0; c < envelope.channels(); ++c) {
      low = std::min<int>(low, column.min[c]);
      high = std::max<int>(high, column.max[c]);
    }
  }
  double margin = std::max(4.0, (high - low) * 0.05);
  return {low - margin, high + margin};
}

void set_colours(unsigned channels) {
  plscmap0n(kFirstChannelColour + static_cast<int>(std::min<unsigned>(channels, 64)));
  plscol0(0, 255, 255, 255);
  plscol0(1, 40, 40, 40);
  plscol0(kGridColour, 215, 215, 215);
  for (unsigned c = 0; c < std::min<unsigned>(channels, 64); ++c) {
    const Rgb& rgb = kChannelColours[c % kChannelColours.size()];
    plscol0(kFirstChannelColour + static_cast<int>(c), rgb.r, rgb.g, rgb.b);
  }
}

int channel_colour(unsigned channel) {
  return kFirstChannelColour + static_cast<int>(channel % 64);
}

// One channel: within each column a stroke from its minimum to its maximum, joined to the
// next column; a gap of unfilled columns (lost blocks, an early stop) breaks the line.
void draw_channel(const WaveformEnvelope& envelope, unsigned channel, double rate) {
  std::vector<PLFLT> x, y;
  auto flush = [&] {
    if (x.size() >= 2) plline(static_cast<PLINT>(x.size()), x.data(), y.data());
    if (x.size() == 1) plstring(1, x.data(), y.data(), "#(210)");
    x.clear();
    y.clear();
  };
  plcol0(channel_colour(channel));
  for (const WaveformEnvelope::Column& column : envelope.columns()) {
    if (!column.filled) {
      flush();
      continue;
    }
    double t = static_cast<double>(column.first_scan) / rate;
    x.push_back(t);
    y.push_back(column.min[channel]);
    if (column.max[channel] != column.min[channel]) {
      x.push_back(t);
      y.push_back(column.max[channel]);
    }
  }
  flush();
}

void draw_legend(unsigned channels) {
  std::vector<std::string> names;
  std::vector<const char*> texts;
  std::vector<PLINT> options, colours, styles;
  std::vector<PLFLT> widths;
  for (unsigned c = 0; c < channels; ++c) names.push_back("ch" + std::to_string(c));
  for (unsigned c = 0; c < channels; ++c) {
    texts.push_back(names[c].c_str());
    options.push_back(PL_LEGEND_LINE);
    colours.push_back(channel_colour(c));
    styles.push_back(1);
    widths.push_back(2.0);
  }
  PLFLT legend_width = 0, legend_height = 0;
  PLINT columns = static_cast<PLINT>((channels + 15) / 16);
  PLINT rows = static_cast<PLINT>((channels + columns - 1) / columns);
  pllegend(&legend_width, &legend_height, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX,
           PL_POSITION_RIGHT | PL_POSITION_OUTSIDE, 0.01, 0.0, 0.05, 0, 1, 1, rows, columns,
           static_cast<PLINT>(channels), options.data(), 0.6, 0.8, 2.0, 0.0, colours.data(),
           texts.data(), nullptr, nullptr, nullptr, nullptr, colours.data(), styles.data(),
           widths.data(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void require_plot_support() {}

void draw_waveform_plot(const std::string& path, const WaveformEnvelope& envelope, double rate,
                        const PlotSettings& settings) {
  const auto& columns = envelope.columns();
  auto last = std::find_if(columns.rbegin(), columns.rend(),
                           [](const WaveformEnvelope::Column& c) { return c.filled; });
  if (last == columns.rend() || rate <= 0) throw ToolFailure("no samples to plot");

  plsdev("pngcairo");
  plsfnam(path.c_str());
  plspage(0, 0, settings.width, settings.height, 0, 0);
  set_colours(envelope.channels());
  plinit();
  plscol0a(0, 255, 255, 255, 1.0);
  pladv(0);
  plvpor(0.1, 0.88, 0.12, 0.9);
  double end = static_cast<double>(last->first_scan) / rate;
  double start = static_cast<double>(columns.front().first_scan) / rate;
  if (end <= start) end = start + 1.0 / rate;
  Range codes = code_range(envelope);
  plwind(start, end, codes.low, codes.high);
  plcol0(kGridColour);
  plbox("g", 0, 0, "g", 0, 0);
  plcol0(1);
  plbox("bcnst", 0, 0, "bcnstv", 0, 0);
  pllab("time [s]", settings.y_label.c_str(), settings.title.c_str());
  plwidth(1.5);
  for (unsigned c = 0; c < envelope.channels(); ++c) draw_channel(envelope, c, rate);
  plwidth(1.0);
  draw_legend(envelope.channels());
  plend();
}

}  // namespace quenda_tool
