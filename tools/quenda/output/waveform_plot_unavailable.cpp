// SPDX-License-Identifier: MIT
// The plot in a Windows build made without PLplot (its source could not be fetched, so the
// build left it out and said why): --plot is refused before anything is started or written.
#include "output/waveform_plot.h"
#include "support/error_codes.h"
#include "support/exit_status.h"

namespace quenda_tool {

void require_plot_support() {
  throw UsageError("--plot is not in this build of quenda.exe: " QUENDA_PLOT_MISSING
                   "; write the samples with -o FILE and plot them with a tool of your choice");
}

void draw_waveform_plot(const std::string&, const WaveformEnvelope&, double, const PlotSettings&) {
  require_plot_support();
}

}  // namespace quenda_tool
