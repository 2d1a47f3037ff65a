// SPDX-License-Identifier: MIT
// The plot file: a PNG of the size asked, drawn from the run's envelope.
#include <gtest/gtest.h>

#include <cmath>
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

TEST(WaveformPlot, RefusesARunWithoutSamples) {
  WaveformEnvelope envelope(1, 100);
  ScratchFolder folder;
  EXPECT_THROW(draw_waveform_plot(folder.path("p.png"), envelope, 1000.0, {}), ToolFailure);
}

}  // namespace
}  // namespace quenda_tool_tests
