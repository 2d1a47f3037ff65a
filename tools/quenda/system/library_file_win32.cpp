#include <windows.h>

#include <vector>

#include "system/library_file.h"

namespace quenda_tool {
namespace {

// The FileDescription of the first language the version resource holds.
std::string file_description(const char* path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return {};
  std::vector<char> info(size);
  if (!GetFileVersionInfoA(path, 0, size, info.data())) return {};
  struct Translation {
    WORD language;
    WORD code_page;
  }* translations = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    return {};
  }
  char key[64];
  wsprintfA(key, "\\StringFileInfo\\%04x%04x\\FileDescription", translations->language,
            translations->code_page);
  char* text = nullptr;
  if (!VerQueryValueA(info.data(), key, reinterpret_cast<void**>(&text), &length) || length == 0) {
    return {};
  }
  return std::string(text);
}

}  // namespace

std::optional<LibraryFile> loaded_library_file() {
  HMODULE library = GetModuleHandleA("QUENDA.dll");
  if (library == nullptr) return std::nullopt;
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(library, path, sizeof path);
  if (length == 0 || length == sizeof path) return std::nullopt;
  return LibraryFile{path, file_description(path)};
}

}  // namespace quenda_tool
