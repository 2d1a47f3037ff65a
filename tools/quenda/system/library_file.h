// Which library file the tool runs over. On Windows the real QUENDA.dll and the one with the
// simulated card inside share the file name; their version resources tell them apart.
#ifndef QUENDA_TOOL_SYSTEM_LIBRARY_FILE_H
#define QUENDA_TOOL_SYSTEM_LIBRARY_FILE_H

#include <optional>
#include <string>

namespace quenda_tool {

struct LibraryFile {
  std::string path;
  std::string description;  // the version resource's file description, or empty
};

// The loaded library file, where the system can name it (Windows); nothing elsewhere.
std::optional<LibraryFile> loaded_library_file();

}  // namespace quenda_tool

#endif
