// SPDX-License-Identifier: MIT
// The plot's module is loaded the first time a plot is asked for, from beside the tool (the
// build tree) or from the library folder of the tool's prefix (an install).
#include "output/waveform_plot.h"

#include <string>

#include "support/error_codes.h"
#include "support/module_loader.h"

namespace quenda_tool {
namespace {

QuendaPlotEntry load_entry() {
  static QuendaPlotEntry entry = nullptr;
  if (entry != nullptr) return entry;
  entry = reinterpret_cast<QuendaPlotEntry>(
      load_module_entry(QUENDA_PLOT_MODULE, QUENDA_PLOT_MODULE_INSTALLED,
                        QUENDA_PLOT_NAME(QUENDA_PLOT_ENTRY), "plot"));
  return entry;
}

}  // namespace

void require_plot_support() {
  load_entry();
}

void draw_waveform_plot(const std::string& path, const WaveformEnvelope& envelope, double rate,
                        const PlotSettings& settings) {
  if (!has_samples_to_plot(envelope, rate)) throw ToolFailure("no samples to plot");
  char error[512] = {};
  if (!load_entry()(path.c_str(), &envelope, rate, &settings, error, sizeof error)) {
    throw ToolFailure(std::string("the plot: ") + error);
  }
}

}  // namespace quenda_tool
