// SPDX-License-Identifier: MIT
// The PNG file of a plot, drawn beside its final name and put in place only once it is
// whole: an existing plot is replaced only by a complete one, and a plot that a full disk cut
// short is never named as written.
#ifndef QUENDA_TOOL_PLOT_FILE_H
#define QUENDA_TOOL_PLOT_FILE_H

#include <string>

namespace quenda_tool {

// Whether path names a PNG file (ends in .png, in any case).
bool is_png_name(const std::string& path);

// Whether the file holds a whole PNG: the signature first and the closing IEND chunk last.
bool holds_whole_png(const std::string& path);

class PlotFile {
 public:
  // Creates the file to draw into beside path, which checks that the folder can be written
  // before the card is started. Throws ToolFailure.
  explicit PlotFile(const std::string& path);
  // Removes the drawing file unless it was put in place.
  ~PlotFile();
  PlotFile(const PlotFile&) = delete;
  PlotFile& operator=(const PlotFile&) = delete;

  // Where to draw.
  const std::string& drawing_path() const { return drawing_; }
  // Puts a whole drawing in place of path; throws ToolFailure (and keeps the old file) when
  // the drawing is not a whole PNG or cannot be moved.
  void put_in_place();

 private:
  std::string path_;
  std::string drawing_;
  bool placed_ = false;
};

}  // namespace quenda_tool

#endif
