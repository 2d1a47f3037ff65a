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
  // Two channels, a sine and a ramp, 5000 scans: decimated into the envelope's columns.
  const unsigned scans = 5000;
  WaveformEnvelope envelope(2, scans);
  std::vector<std::uint8_t> block;
  for (unsigned k = 0; k < scans; ++k) {
    auto sine = static_cast<std::uint16_t>(2048 + 1500 * std::sin(k * 0.01));
    auto ramp = static_cast<std::uint16_t>(k % 4096);
    for (std::uint16_t v : {sine, ramp}) {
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
  draw_waveform_plot(path, envelope, 1000.0, settings);
  PngSize size = png_size(read_file(path));
  EXPECT_TRUE(size.valid);
  EXPECT_EQ(size.width, 900u);
  EXPECT_EQ(size.height, 500u);
}

TEST(WaveformPlot, RefusesARunWithoutSamples) {
  WaveformEnvelope envelope(1, 100);
  ScratchFolder folder;
  EXPECT_THROW(draw_waveform_plot(folder.path("p.png"), envelope, 1000.0, {}), ToolFailure);
}

}  // namespace
}  // namespace quenda_tool_tests
