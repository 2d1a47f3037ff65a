// SPDX-License-Identifier: MIT
#include "output/plot_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support/error_codes.h"
#include "support/format.h"
#include "support/platform.h"

namespace quenda_tool {
namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
// The last chunk of every PNG: length 0, "IEND", its CRC.
constexpr char kEnd[] = "\0\0\0\0IEND\xAE\x42\x60\x82";

}  // namespace

bool is_png_name(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".png";
}

bool holds_whole_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t signature = sizeof kSignature - 1, end = sizeof kEnd - 1;
  return bytes.size() >= signature + end && bytes.compare(0, signature, kSignature) == 0 &&
         bytes.compare(bytes.size() - end, end, kEnd, end) == 0;
}

PlotFile::PlotFile(const std::string& path) : path_(path), drawing_(create_file_beside(path)) {
  if (drawing_.empty()) throw ToolFailure("cannot write " + path + ": " + std::strerror(errno));
}

PlotFile::~PlotFile() {
  if (!placed_) remove_file(drawing_);
}

void PlotFile::put_in_place() {
  if (!holds_whole_png(drawing_)) {
    std::int64_t size = file_size(drawing_);
    throw ToolFailure(
        format_text("cannot write %s: the PNG came out incomplete (%lld bytes; "
                    "is the disk full?); nothing was written",
                    path_.c_str(), static_cast<long long>(size < 0 ? 0 : size)));
  }
  if (!replace_file(drawing_, path_)) {
    throw ToolFailure("cannot write " + path_ + ": " + std::strerror(errno));
  }
  placed_ = true;
}

}  // namespace quenda_tool
