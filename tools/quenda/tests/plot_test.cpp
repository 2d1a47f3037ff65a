// SPDX-License-Identifier: MIT
// The plot file: a PNG of the size asked, drawn from the run's envelope; its texts as PLplot
// lays them out, read back through the plot's on_text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

#include "output/waveform_plot.h"
#include "png_size.h"
#include "support/error_codes.h"
#include "tool_runner.h"

namespace quenda_tool_tests {

// Reads the signature and the IHDR chunk, which the format puts first.
PngSize png_size(const std::string& file) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  PngSize size;
  if (file.size() < 33 || file.compare(0, 8, kSignature, 8) != 0) return size;
  if (file.compare(12, 4, "IHDR") != 0) return size;
  auto be32 = [&file](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(file[at]) << 24 |
                                      static_cast<unsigned char>(file[at + 1]) << 16 |
                                      static_cast<unsigned char>(file[at + 2]) << 8 |
                                      static_cast<unsigned char>(file[at + 3]));
  };
  size.valid = be32(8) == 13;
  size.width = be32(16);
  size.height = be32(20);
  return size;
}

namespace {

using namespace quenda_tool;

TEST(WaveformPlot, WritesAPngOfTheAskedSize) {
  // A sine and a ramp on alternate channels, 5000 scans: decimated into the envelope's
  // columns; in codes on 2 channels (2 panels), in volts on 32 (8 panels of 4).
  const unsigned scans = 5000;
  for (unsigned channels : {2u, 32u}) {
    WaveformEnvelope envelope(channels, scans);
    std::vector<std::uint8_t> block;
    for (unsigned k = 0; k < scans; ++k) {
      for (unsigned c = 0; c < channels; ++c) {
        auto v = static_cast<std::uint16_t>(c % 2 == 0 ? 2048 + 1500 * std::sin(k * 0.01 * (c + 1))
                                                       : k % 4096);
        block.push_back(static_cast<std::uint8_t>(v & 0xFF));
        block.push_back(static_cast<std::uint8_t>(v >> 8));
      }
    }
    envelope.add_block(0, block.data(), scans);
    ScratchFolder folder;
    std::string path = folder.path("plot.png");
    PlotSettings settings;
    settings.width = 900;
    settings.height = 500;
    settings.title = "test";
    if (channels == 32) settings.units = SampleUnits(10, 2, 2048, 4095);
    draw_waveform_plot(path, envelope, 1000.0, settings);
    PngSize size = png_size(read_file(path));
    EXPECT_TRUE(size.valid) << channels;
    EXPECT_EQ(size.width, 900u);
    EXPECT_EQ(size.height, 500u);
  }
}

TEST(WaveformPlot, OnePanelPerChannelOrPerGroupOfConsecutiveChannels) {
  struct Case {
    unsigned channels;
    std::vector<std::pair<unsigned, unsigned>> groups;  // first, count
  };
  const Case cases[] = {
      {1, {{0, 1}}},
      {3, {{0, 1}, {1, 1}, {2, 1}}},
      {8, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}},
      {9, {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 1}}},
      {32, {{0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 4}, {24, 4}, {28, 4}}},
      {37, {{0, 5}, {5, 5}, {10, 5}, {15, 5}, {20, 5}, {25, 5}, {30, 5}, {35, 2}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<unsigned, unsigned>> groups;
    for (PanelGroup g : panel_groups(c.channels)) groups.emplace_back(g.first, g.count);
    EXPECT_EQ(groups, c.groups) << c.channels << " channels";
  }
}

// A run of the simulated card in codes (its --format bin file), as the plot's envelope.
struct CardRun {
  WaveformEnvelope envelope{1, 1};
  double rate = 0;
  double volts_per_code = 0;
  double seconds = 0;
};

CardRun acquire_from_simulated_card(unsigned channels) {
  ScratchFolder folder;
  const std::string bin = folder.path("run.bin");
  ToolResult r = run_tool({{"acquire", "-c", std::to_string(channels), "-r", "10000", "-s", "500",
                            "--duration", "1", "--full-scale", "10", "-f", "bin", "-o", bin},
                           "pace=fast:10",
                           {}});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::string samples = read_file(bin);
  const auto metadata = nlohmann::json::parse(read_file(bin + ".json"));
  const auto scans = static_cast<unsigned>(samples.size() / 2 / channels);
  CardRun run{WaveformEnvelope(channels, scans), metadata.at("per_channel_rate_hz"),
              metadata.at("volts_per_code"), 0};
  run.seconds = scans / run.rate;
  run.envelope.add_block(0, reinterpret_cast<const std::uint8_t*>(samples.data()), scans);
  return run;
}

using Kind = PlotText::Kind;

bool overlap(const PlotText& a, const PlotText& b) {
  const double touch = 0.01;  // mm: boxes that only touch do not overlap
  return a.left < b.right - touch && b.left < a.right - touch && a.bottom < b.top - touch &&
         b.bottom < a.top - touch;
}

std::string describe(const PlotText& t) {
  std::ostringstream out;
  out << "kind " << static_cast<int>(t.kind) << " panel " << t.panel << " \"" << t.text << "\" ["
      << t.left << ", " << t.right << "] x [" << t.bottom << ", " << t.top << "] mm";
  return out.str();
}

std::vector<PlotText> of_kind(const std::vector<PlotText>& texts, Kind kind) {
  std::vector<PlotText> found;
  std::copy_if(texts.begin(), texts.end(), std::back_inserter(found),
               [kind](const PlotText& t) { return t.kind == kind; });
  return found;
}

// The checks that hold for every plot's texts: on the page, off the panels and apart.
void expect_texts_apart(const std::vector<PlotText>& texts, const std::string& name) {
  const std::vector<PlotText> pages = of_kind(texts, Kind::kPage);
  ASSERT_EQ(pages.size(), 1u) << name;
  const PlotText& page = pages.front();
  for (const PlotText& t : texts) {
    if (t.kind == Kind::kPage) continue;
    EXPECT_TRUE(t.left >= page.left && t.right <= page.right && t.bottom >= page.bottom &&
                t.top <= page.top)
        << name << ": off the page: " << describe(t);
    if (t.kind == Kind::kPanel) continue;
    EXPECT_FALSE(t.text.empty()) << name << ": " << describe(t);
    for (const PlotText& other : texts) {
      if (&other <= &t || other.kind == Kind::kPage) continue;
      EXPECT_FALSE(overlap(t, other))
          << name << ": " << describe(t) << " runs into " << describe(other);
    }
  }
}

TEST(WaveformPlot, EveryPanelHasValueTicksInTheRunsUnitAndNoTextsCollide) {
  // The simulated card's signals in volts at --full-scale 10: channel 0 a +-8.8 V sine (its
  // panel is labelled -5, 0 and 5 at every count), 1 a +-5 V square, then a triangle, noise,
  // DC channels at 0 V and sines of +-4.4 V. 16 channels share 8 panels, two to a panel, and
  // the card's most, 32, four to a panel.
  struct Case {
    unsigned channels;
    int width, height;
  };
  for (const Case& c : {Case{1, 1200, 600}, Case{4, 1200, 600}, Case{16, 1200, 600},
                        Case{32, 1200, 600}, Case{16, 640, 360}, Case{4, 400, 300}}) {
    const std::string name = std::to_string(c.channels) + " channels at " +
                             std::to_string(c.width) + "x" + std::to_string(c.height);
    CardRun run = acquire_from_simulated_card(c.channels);
    ScratchFolder folder;
    PlotSettings settings;
    settings.width = c.width;
    settings.height = c.height;
    // As long as the tool's titles get, so that on the small pages it is written smaller.
    settings.title = "QM3816 (simulated card): " + name + " at 10000 Hz per channel, 1 s";
    settings.units = SampleUnits(10, 1, 2048, 4095);
    ASSERT_DOUBLE_EQ(settings.units.volts_per_code(), run.volts_per_code) << "the card's codes";
    std::vector<PlotText> texts;
    settings.on_text = [&texts](const PlotText& t) { texts.push_back(t); };
    draw_waveform_plot(folder.path("plot.png"), run.envelope, run.rate, settings);

    expect_texts_apart(texts, name);
    const std::vector<PlotText> panels = of_kind(texts, Kind::kPanel);
    ASSERT_EQ(panels.size(), panel_groups(c.channels).size()) << name;
    for (const PlotText& panel : panels) {
      std::vector<std::pair<double, double>> values;  // the value and the label's height
      std::set<std::string> labels;
      for (const PlotText& t : of_kind(texts, Kind::kValueTick)) {
        if (t.panel != panel.panel) continue;
        EXPECT_LE(t.right, panel.left) << name << ": " << describe(t);
        EXPECT_TRUE(t.bottom >= panel.bottom && t.top <= panel.top)
            << name << ": stands out of its panel: " << describe(t);
        EXPECT_NEAR(std::stod(t.text), t.value, 1e-9 + std::fabs(t.value) * 1e-9)
            << name << ": " << describe(t);
        values.emplace_back(t.value, (t.bottom + t.top) / 2);
        labels.insert(t.text);
      }
      EXPECT_GE(values.size(), 2u) << name << ": panel " << panel.panel << " has too few values";
      // Higher values higher up, evenly apart.
      std::sort(values.begin(), values.end());
      for (std::size_t i = 1; i < values.size(); ++i) {
        EXPECT_GT(values[i].second, values[i - 1].second) << name;
        EXPECT_NEAR(values[i].first - values[i - 1].first, values[1].first - values[0].first,
                    1e-9 * std::fabs(values[1].first - values[0].first))
            << name;
      }
      if (panel.panel == 0) {
        for (const char* v : {"-5", "0", "5"}) {
          EXPECT_EQ(labels.count(v), 1u) << name << ": the sine's panel lacks " << v;
        }
      }
    }
    // Time ticks below the bottom panel only, evenly apart over the run.
    const std::vector<PlotText> times = of_kind(texts, Kind::kTimeTick);
    ASSERT_GE(times.size(), 3u) << name;
    for (std::size_t i = 0; i < times.size(); ++i) {
      EXPECT_EQ(times[i].panel, panels.back().panel) << name;
      EXPECT_LE(times[i].top, panels.back().bottom) << name << ": " << describe(times[i]);
      EXPECT_NEAR(std::stod(times[i].text), times[i].value, 1e-9) << name;
      EXPECT_TRUE(times[i].value >= -1e-9 && times[i].value <= run.seconds + 1e-9) << name;
      if (i >= 2) {
        EXPECT_NEAR(times[i].value - times[i - 1].value, times[1].value - times[0].value, 1e-9)
            << name;
      }
    }
    // One unit for all the value axes, one "time [s]", a title, every channel's name.
    const std::vector<PlotText> units = of_kind(texts, Kind::kValueUnit);
    ASSERT_EQ(units.size(), 1u) << name;
    EXPECT_EQ(units.front().text, "V") << name;
    EXPECT_EQ(of_kind(texts, Kind::kTimeUnit).size(), 1u) << name;
    EXPECT_EQ(of_kind(texts, Kind::kTitle).size(), 1u) << name;
    EXPECT_EQ(of_kind(texts, Kind::kChannelName).size(), c.channels) << name;
  }
}

TEST(WaveformPlot, RefusesARunWithoutSamples) {
  WaveformEnvelope envelope(1, 100);
  ScratchFolder folder;
  EXPECT_THROW(draw_waveform_plot(folder.path("p.png"), envelope, 1000.0, {}), ToolFailure);
}

}  // namespace
}  // namespace quenda_tool_tests
