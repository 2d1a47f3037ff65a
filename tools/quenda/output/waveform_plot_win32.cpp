// SPDX-License-Identifier: MIT
// The plot on Windows: PLplot, cross-built from the same source as the Linux tool's and
// linked in, draws the page with its "mem" device into an RGB buffer (the only device that
// needs no further library); stb_image_write writes the buffer as a PNG. PLplot reads its
// fonts at run time from the folder "plplot" beside quenda.exe.
#include <plplot.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "output/waveform_plot.h"
#include "output/waveform_plot_page.h"
#include "support/error_codes.h"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

// PLplot's measure of a text in its stroke fonts, which the mem device draws: declared in its
// internal header only.
extern "C" PLFLT plstrl(PLCHAR_VECTOR string);

namespace quenda_tool {
namespace {

double stroke_text_length(const char* text) {
  return static_cast<double>(plstrl(text));
}

// The folder "plplot" beside this program, in the system's code page: PLplot opens its
// files with the C library's narrow functions.
std::string font_folder() {
  char path[MAX_PATH * 2];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length < sizeof path ? length : 0);
  folder.erase(folder.find_last_of("\\/") + 1);
  return folder + "plplot";
}

void append_png_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<std::size_t>(size));
}

}  // namespace

void require_plot_support() {
  static bool found = false;
  if (found) return;
  // PLplot ends the process when its font is missing: look for it first. PLPLOT_LIB is
  // where PLplot looks first, so another PLplot's setting does not lead it astray.
  const std::string folder = font_folder();
  if (FILE* font = std::fopen((folder + "\\plxtnd5.fnt").c_str(), "rb")) {
    std::fclose(font);
  } else {
    throw ToolFailure("--plot needs PLplot's fonts in " + folder +
                      " (the folder plplot beside quenda.exe in the zip)");
  }
  _putenv_s("PLPLOT_LIB", folder.c_str());
  found = true;
}

void draw_waveform_plot(const std::string& path, const WaveformEnvelope& envelope, double rate,
                        const PlotSettings& settings) {
  if (!has_samples_to_plot(envelope, rate)) throw ToolFailure("no samples to plot");
  require_plot_support();
  const int width = settings.width, height = settings.height;
  const std::size_t stride = 3 * static_cast<std::size_t>(width);
  // The mem device's coordinates run to width and height inclusive, and it writes a point at
  // the far edge one row past the page: the buffer has a row to spare. White, the page's
  // background (the device paints none).
  std::vector<unsigned char> pixels;
  std::string png;
  try {
    pixels.assign(stride * (static_cast<std::size_t>(height) + 1) + 3, 255);
    png.reserve(pixels.size() / 8);
  } catch (const std::bad_alloc&) {
    // A large page in a 32-bit process.
    throw ToolFailure("the plot: not enough memory for a page of " + std::to_string(width) + "x" +
                      std::to_string(height) + " pixels");
  }
  plsdev("mem");
  plsmem(width, height, pixels.data());
  draw_plot_page(envelope, rate, settings, stroke_text_length);
  if (stbi_write_png_to_func(append_png_bytes, &png, width, height, 3, pixels.data(),
                             static_cast<int>(stride)) == 0) {
    throw ToolFailure("the plot: the PNG could not be made");
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  out.close();
  if (!out) throw ToolFailure("cannot write " + path);
}

}  // namespace quenda_tool
