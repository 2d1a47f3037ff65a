// The plot's module is loaded the first time a plot is asked for, from beside the tool (the
// build tree) or from the library folder of the tool's prefix (an install).
#include "output/waveform_plot.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "support/error_codes.h"

namespace quenda_tool {
namespace {

// The folder of the running program, with its trailing slash; empty when unknown.
std::string program_folder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/') + 1);
}

QuendaPlotEntry load_entry() {
  static QuendaPlotEntry entry = nullptr;
  if (entry != nullptr) return entry;
  const std::string folder = program_folder();
  std::string reasons;
  for (const std::string& path :
       {folder + QUENDA_PLOT_MODULE, folder + QUENDA_PLOT_MODULE_INSTALLED}) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      reasons += std::string("\n  ") + dlerror();
      continue;
    }
    entry = reinterpret_cast<QuendaPlotEntry>(dlsym(module, QUENDA_PLOT_NAME(QUENDA_PLOT_ENTRY)));
    if (entry != nullptr) return entry;
    reasons += "\n  " + path + ": not a plot module of this build";
    dlclose(module);
  }
  throw ToolFailure("the plot's module cannot be loaded:" + reasons);
}

}  // namespace

void require_plot_support() {
  load_entry();
}

void draw_waveform_plot(const std::string& path, const WaveformEnvelope& envelope, double rate,
                        const PlotSettings& settings) {
  const auto& columns = envelope.columns();
  if (rate <= 0 || std::none_of(columns.begin(), columns.end(),
                                [](const WaveformEnvelope::Column& c) { return c.filled; })) {
    throw ToolFailure("no samples to plot");
  }
  char error[512] = {};
  if (!load_entry()(path.c_str(), &envelope, rate, &settings, error, sizeof error)) {
    throw ToolFailure(std::string("the plot: ") + error);
  }
}

}  // namespace quenda_tool
