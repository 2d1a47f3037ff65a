// SPDX-License-Identifier: MIT
// The plot's page with PLplot, the same on every platform; the caller picks the device.
//
// The layout is PLplot's: plbox puts the ticks at the multiples of the step it is given and
// writes their labels where it always does, plmtex puts the other texts at a distance from a
// viewport's edge in character heights, plsvpa sets the viewports in millimetres. Chosen here
// are the steps (output/plot_ticks.h), the character height and the margins, from PLplot's
// own measure of the texts, so that no text runs into another however many panels there are.
#include "output/waveform_plot_page.h"

#include <plplot.h>
#include <plstrm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "output/channel_colours.h"
#include "output/plot_ticks.h"

namespace quenda_tool {
namespace {

// Colour map 0: index 0 the background, 1 the axes and texts, 2 the grid, then one for each
// channel drawn, in its colour.
constexpr int kGridColour = 2;
constexpr int kFirstChannelColour = 3;

// The layout, in character heights. plbox writes the value labels with their right edge 0.5
// left of the frame and the time labels centred 1.5 below it (its fixed places, from its
// "v" and "n" options); the texts around them keep clear of those.
constexpr double kValueLabelDisp = 0.5;
constexpr double kTimeLabelDisp = 1.5;
constexpr double kTimeUnitDisp = 3.0;  // "time [s]": centred 3 below, clear of the labels
constexpr double kTitleDisp = 1.0;
constexpr double kNameDisp = 0.8;  // a channel's name: its left edge 0.8 right of the frame
// The height of a line of text: the device's glyphs (brackets, descenders) stand out of
// PLplot's character height by about a tenth of it on each side, as the PNGs show.
constexpr double kLineHeight = 1.3;
constexpr double kGap = 0.5;         // between two texts side by side
constexpr double kPanelGap = 0.3;    // between two panels
constexpr double kValuePitch = 1.4;  // from one value label to the next, at least
constexpr double kTimeGap = 1.0;     // between two time labels, at least
constexpr double kLabelEdge = 0.75;  // a value label's centre from its panel's end, at least
// The lines a panel needs: two value labels at any range, as the round steps grow by at most
// twice (2 x 0.75 at the ends and 4 x 1.4 between), which also hold the names of the 5
// channels that share a panel at most.
constexpr double kPanelLines = 7.2;
constexpr double kTopLines = 1.8;     // the title, centred 1 above the top panel
constexpr double kBottomLines = 3.8;  // the time labels, then "time [s]" below them
constexpr double kLargestScale = 0.85, kSmallestScale = 0.45;
constexpr double kMostValueIntervals = 6, kMostTimeIntervals = 10;

struct Box {
  double left, right, bottom, top;
};

unsigned channel_number(unsigned c, const std::vector<unsigned>& names) {
  return c < names.size() ? names[c] : c;
}

std::string channel_name(unsigned c, const std::vector<unsigned>& names) {
  return "ch" + std::to_string(channel_number(c, names));
}

// The texts on the page: written with plmtex, measured as PLplot measures them, and told to
// the settings' on_text with their boxes.
class PageTexts {
 public:
  PageTexts(const PlotSettings& settings, Box page, StrokeTextLength stroke_length)
      : settings_(settings), page_(page), stroke_length_(stroke_length) {}

  double height() const {
    PLFLT standard, height;
    plgchr(&standard, &height);
    return height;
  }

  // The text's length in millimetres on the device, as PLplot's plstrl finds it to justify a
  // text (it asks the device, which lays the text out; PLplot's shared library exports no
  // call for it). A device that draws PLplot's stroke fonts is measured by plstrl itself
  // where it is linked in, else estimated.
  double length(const std::string& text) const {
    PLStream* stream = nullptr;
    plgpls(&stream);
    if (!stream->has_string_length) {
      return stroke_length_ != nullptr ? stroke_length_(text.c_str())
                                       : 0.6 * height() * static_cast<double>(text.size());
    }
    const PLINT buffered = stream->plbuf_write;
    stream->plbuf_write = 0;
    stream->get_string_length = 1;
    plmtex("t", 0.0, 0.0, 0.0, text.c_str());
    stream->get_string_length = 0;
    stream->plbuf_write = buffered;
    return stream->string_length;
  }

  double widest(const std::vector<std::string>& texts) const {
    double most = 0;
    for (const std::string& text : texts) most = std::max(most, length(text));
    return most;
  }

  // The current viewport on the page.
  Box viewport() const {
    PLFLT x0, x1, y0, y1;
    plgvpd(&x0, &x1, &y0, &y1);
    const double w = page_.right - page_.left, h = page_.top - page_.bottom;
    return {page_.left + x0 * w, page_.left + x1 * w, page_.bottom + y0 * h, page_.bottom + y1 * h};
  }

  // Where plmtex(side, disp, pos, just, text) puts the text: disp character heights out from
  // the viewport's side, its reference point at pos along that side, just of its length before
  // the point; a line of text is centred on its place.
  Box box_of(const std::string& side, double disp, double pos, double just,
             const std::string& text) const {
    const Box v = viewport();
    const double h = height(), len = length(text), d = disp * h, line = kLineHeight * h;
    const double x = v.left + pos * (v.right - v.left), y = v.bottom + pos * (v.top - v.bottom);
    auto across = [&](double at) { return std::pair{at - just * len, at + (1 - just) * len}; };
    if (side == "t" || side == "b") {
      const double centre = side == "t" ? v.top + d : v.bottom - d;
      auto [l, r] = across(x);
      return {l, r, centre - line / 2, centre + line / 2};
    }
    if (side == "lv" || side == "rv") {
      auto [l, r] = across(side == "lv" ? v.left - d : v.right + d);
      return {l, r, y - line / 2, y + line / 2};
    }
    const double centre = v.left - d;  // "l": upright along the left side
    auto [b, t] = across(y);
    return {centre - line / 2, centre + line / 2, b, t};
  }

  void write(PlotText::Kind kind, unsigned panel, const char* side, double disp, double pos,
             double just, const std::string& text) const {
    plmtex(side, disp, pos, just, text.c_str());
    tell(kind, panel, text, 0, box_of(side, disp, pos, just, text));
  }

  void tell(PlotText::Kind kind, unsigned panel, const std::string& text, double value,
            Box box) const {
    if (settings_.on_text) {
      settings_.on_text({kind, text, value, panel, box.left, box.right, box.bottom, box.top});
    }
  }

 private:
  const PlotSettings& settings_;
  Box page_;
  StrokeTextLength stroke_length_;
};

// The steps of the axes for PLplot's label callback, which writes each label plbox asks for
// with the step's decimals and keeps the values, to tell where plbox put them.
struct TickLabels {
  double time_step = 1, value_step = 1;
  std::vector<std::pair<PLINT, double>> written;  // the axis and the value
};

void write_tick_label(PLINT axis, PLFLT value, char* label, PLINT length, PLPointer data) {
  auto* labels = static_cast<TickLabels*>(data);
  try {
    const double step = axis == PL_X_AXIS ? labels->time_step : labels->value_step;
    std::snprintf(label, static_cast<std::size_t>(length), "%s", tick_label(value, step).c_str());
    labels->written.emplace_back(axis, value);
  } catch (const std::exception&) {
    label[0] = '\0';  // no exception through PLplot's C; a label left out is all it costs
  }
}

// The range of the group's values, with a margin.
AxisSpan value_range(const WaveformEnvelope& envelope, PanelGroup group, const SampleUnits& units) {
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

struct ValueAxis {
  AxisSpan span;
  double step;
};

// A panel's value axis over panel_mm: labels a pitch apart, each a label's edge inside the
// panel (the span widened where one would stand out, which the step allows for).
ValueAxis value_axis(AxisSpan data, double panel_mm, double h) {
  const double edges = 2 * kLabelEdge * h;
  const double step = choose_step(data, std::max(panel_mm - edges, h), kMostValueIntervals,
                                  [h](double) { return kValuePitch * h; });
  // The edge in values grows with the span it widens: a few passes settle it.
  AxisSpan span = data;
  for (int pass = 0; pass < 4; ++pass) {
    span = keep_labels_inside(data, step, kLabelEdge * h * (span.high - span.low) / panel_mm);
  }
  return {span, step};
}

std::vector<std::string> labels_of(AxisSpan span, double step) {
  std::vector<std::string> labels;
  for (double t : labelled_ticks(span, step)) labels.push_back(tick_label(t, step));
  return labels;
}

void set_colours(unsigned channels, const std::vector<unsigned>& names) {
  plscmap0n(kFirstChannelColour + static_cast<int>(channels));
  plscol0(0, 255, 255, 255);
  plscol0(1, 40, 40, 40);
  plscol0(kGridColour, 215, 215, 215);
  for (unsigned c = 0; c < channels; ++c) {
    const Rgb& rgb = channel_rgb(channel_number(c, names));
    plscol0(kFirstChannelColour + static_cast<int>(c), rgb.r, rgb.g, rgb.b);
  }
}

// One channel: within each column a stroke from its minimum to its maximum, joined to the
// next column; a gap of unfilled columns (lost blocks, an early stop) breaks the line.
void draw_channel(const WaveformEnvelope& envelope, unsigned channel, double rate,
                  double start_time, const SampleUnits& units) {
  std::vector<PLFLT> x, y;
  auto flush = [&] {
    if (x.size() >= 2) plline(static_cast<PLINT>(x.size()), x.data(), y.data());
    if (x.size() == 1) plstring(1, x.data(), y.data(), "#(210)");
    x.clear();
    y.clear();
  };
  plcol0(kFirstChannelColour + static_cast<int>(channel));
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

// A dashed vertical line at the trigger.
void draw_trigger_marker(double time, AxisSpan values) {
  PLFLT x[2] = {time, time}, y[2] = {values.low, values.high};
  PLINT mark = 1500, space = 1500;
  plstyl(1, &mark, &space);
  plcol0(1);
  plline(2, x, y);
  plstyl(0, nullptr, nullptr);
}

// Tells where plbox put the labels it asked write_tick_label for, in the current viewport.
void tell_tick_labels(const PageTexts& texts, unsigned panel, TickLabels& labels) {
  PLFLT x0, x1, y0, y1;
  plgvpw(&x0, &x1, &y0, &y1);
  for (auto [axis, value] : labels.written) {
    const bool time = axis == PL_X_AXIS;
    const std::string text = tick_label(value, time ? labels.time_step : labels.value_step);
    const Box box = time ? texts.box_of("b", kTimeLabelDisp, (value - x0) / (x1 - x0), 0.5, text)
                         : texts.box_of("lv", kValueLabelDisp, (value - y0) / (y1 - y0), 1.0, text);
    texts.tell(time ? PlotText::Kind::kTimeTick : PlotText::Kind::kValueTick, panel, text, value,
               box);
  }
  labels.written.clear();
}

}  // namespace

void draw_plot_page(const WaveformEnvelope& envelope, double rate, const PlotSettings& settings,
                    StrokeTextLength stroke_length) {
  const auto& columns = envelope.columns();
  auto last = std::find_if(columns.rbegin(), columns.rend(),
                           [](const WaveformEnvelope::Column& c) { return c.filled; });
  const std::vector<PanelGroup> groups = panel_groups(envelope.channels());
  const auto panels = static_cast<double>(groups.size());

  set_colours(envelope.channels(), settings.names);
  plinit();
  plscol0a(0, 255, 255, 255, 1.0);
  pladv(0);
  plvpor(0, 1, 0, 1);  // a first viewport, in which texts can be measured
  PLFLT px0, px1, py0, py1;
  plgspa(&px0, &px1, &py0, &py1);
  const Box page{px0, px1, py0, py1};
  const double page_w = px1 - px0, page_h = py1 - py0;
  PageTexts texts(settings, page, stroke_length);
  texts.tell(PlotText::Kind::kPage, 0, "", 0, page);

  // The character height: the largest up to kLargestScale that gives every panel its lines.
  PLFLT standard, unused;
  plgchr(&standard, &unused);
  const double lines = kTopLines + kBottomLines + kPanelLines * panels + kPanelGap * (panels - 1);
  plschr(0, std::clamp(page_h / lines / standard, kSmallestScale, kLargestScale));
  const double h = texts.height();
  // (At the smallest text a short page leaves 8 panels a few millimetres each, never less.)
  const double panel_mm =
      std::max(h, (page_h - (kTopLines + kBottomLines + kPanelGap * (panels - 1)) * h) / panels);

  std::vector<ValueAxis> axes;
  std::vector<std::string> value_labels, names;
  for (PanelGroup group : groups) {
    axes.push_back(value_axis(value_range(envelope, group, settings.units), panel_mm, h));
    for (std::string& label : labels_of(axes.back().span, axes.back().step)) {
      value_labels.push_back(std::move(label));
    }
  }
  for (unsigned c = 0; c < envelope.channels(); ++c)
    names.push_back(channel_name(c, settings.names));

  // The margins: the value labels, then the unit upright beside them, on the left; the names
  // on the right, and room for half a time label past either end.
  double end = settings.start_time + static_cast<double>(last->first_scan) / rate;
  double start = settings.start_time + static_cast<double>(columns.front().first_scan) / rate;
  if (end <= start) end = start + 1.0 / rate;
  const double unit_disp =
      kValueLabelDisp + texts.widest(value_labels) / h + kGap + kLineHeight / 2;
  const double left = (unit_disp + kLineHeight / 2 + kGap) * h;
  double right = (kNameDisp + kGap) * h + texts.widest(names);
  const double time_step =
      choose_step({start, end}, page_w - left - right, kMostTimeIntervals, [&](double step) {
        return texts.widest(labels_of({start, end}, step)) + kTimeGap * h;
      });
  const std::vector<std::string> time_labels = labels_of({start, end}, time_step);
  right = std::max(right, texts.widest(time_labels) / 2 + kGap * h);

  const std::string unit = settings.units.volts() ? "V" : settings.raw ? "raw code" : "code";
  TickLabels labels;
  labels.time_step = time_step;
  plslabelfunc(write_tick_label, &labels);
  const double stack_top = page_h - kTopLines * h;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const double panel_top = stack_top - (panel_mm + kPanelGap * h) * static_cast<double>(i);
    plsvpa(left, page_w - right, panel_top - panel_mm, panel_top);
    const AxisSpan values = axes[i].span;
    labels.value_step = axes[i].step;
    plwind(start, end, values.low, values.high);
    const auto panel = static_cast<unsigned>(i);
    texts.tell(PlotText::Kind::kPanel, panel, "", 0, texts.viewport());
    plcol0(kGridColour);
    plbox("g", time_step, 0, "g", axes[i].step, 0);
    plcol0(1);
    const bool bottom_panel = i + 1 == groups.size();
    plbox(bottom_panel ? "bcnsto" : "bcst", time_step, 0, "bcnstvo", axes[i].step, 0);
    tell_tick_labels(texts, panel, labels);
    if (bottom_panel) {
      texts.write(PlotText::Kind::kTimeUnit, panel, "b", kTimeUnitDisp, 0.5, 0.5, "time [s]");
    }
    plwidth(1.5);
    for (unsigned c = groups[i].first; c < groups[i].first + groups[i].count; ++c) {
      draw_channel(envelope, c, rate, settings.start_time, settings.units);
    }
    if (settings.trigger_time) draw_trigger_marker(*settings.trigger_time, values);
    plwidth(1.0);
    // The names of the panel's channels beside it, each in its colour, top to bottom.
    for (unsigned j = 0; j < groups[i].count; ++j) {
      plcol0(kFirstChannelColour + static_cast<int>(groups[i].first + j));
      const double position = 1.0 - (j + 0.5) / groups[i].count;
      texts.write(PlotText::Kind::kChannelName, panel, "rv", kNameDisp, position, 0.0,
                  names[groups[i].first + j]);
    }
    plcol0(1);
  }
  // The unit, once for all panels (they share it), upright at the middle of their stack.
  const double stack_bottom = stack_top - panel_mm * panels - kPanelGap * h * (panels - 1);
  plsvpa(left, page_w - right, stack_bottom, stack_top);
  texts.write(PlotText::Kind::kValueUnit, 0, "l", unit_disp, 0.5, 0.5, unit);
  // The title over the page's width; one too long for it is written smaller, to stay on it.
  if (!settings.title.empty()) {
    plsvpa(0, page_w, stack_bottom, stack_top);
    const double room = page_w - 2 * kGap * h, length = texts.length(settings.title);
    const double scale = std::min(1.0, room / length);
    plschr(0, h * scale / standard);
    texts.write(PlotText::Kind::kTitle, 0, "t", kTitleDisp / scale, 0.5, 0.5, settings.title);
  }
  plslabelfunc(nullptr, nullptr);
  plend();
}

}  // namespace quenda_tool
