#include "system/library_file.h"

namespace quenda_tool {

// libquenda.so has one build, with the simulated card: nothing to tell apart.
std::optional<LibraryFile> loaded_library_file() {
  return std::nullopt;
}

}  // namespace quenda_tool
