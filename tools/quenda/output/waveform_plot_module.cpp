// SPDX-License-Identifier: MIT
// The plot's drawing with PLplot's pngcairo device: a module of its own (quenda_plot.so) that
// the tool loads only when a plot is asked for, so that a run without --plot neither loads
// PLplot nor the dozen libraries it brings (output/waveform_plot.cpp loads it). The page
// itself is output/waveform_plot_page.cpp, shared with Windows.
#include <plplot.h>

#include <cstring>
#include <exception>
#include <string>

#include "output/waveform_plot.h"
#include "output/waveform_plot_page.h"

namespace quenda_tool {
namespace {

void draw(const std::string& path, const WaveformEnvelope& envelope, double rate,
          const PlotSettings& settings) {
  plsdev("pngcairo");
  plsfnam(path.c_str());
  plspage(0, 0, settings.width, settings.height, 0, 0);
  draw_plot_page(envelope, rate, settings);
}

}  // namespace
}  // namespace quenda_tool

extern "C" __attribute__((visibility("default"))) int QUENDA_PLOT_ENTRY(
    const char* path, const quenda_tool::WaveformEnvelope* envelope, double rate,
    const quenda_tool::PlotSettings* settings, char* error, std::size_t error_size) {
  try {
    quenda_tool::draw(path, *envelope, rate, *settings);
    return 1;
  } catch (const std::exception& failure) {
    std::strncpy(error, failure.what(), error_size - 1);
    error[error_size - 1] = '\0';
    return 0;
  }
}
