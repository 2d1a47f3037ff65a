// SPDX-License-Identifier: MIT
// The plot on Windows: not built. The Linux tool draws it with PLplot, which has no Windows
// build among the packages this project builds with; laying out a chart by hand over GDI+
// is not worth its upkeep. --plot is refused before anything is started or written.
#include "output/waveform_plot.h"
#include "support/error_codes.h"
#include "support/exit_status.h"

namespace quenda_tool {

void require_plot_support() {
  throw UsageError(
      "--plot is not available on Windows (the plot is drawn with PLplot, which is built for "
      "Linux only); write the samples with -o FILE and plot them with a tool of your choice");
}

void draw_waveform_plot(const std::string&, const WaveformEnvelope&, double, const PlotSettings&) {
  require_plot_support();
}

}  // namespace quenda_tool
