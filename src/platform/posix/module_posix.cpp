// SPDX-License-Identifier: MIT
// Modules beside the library: found from the library's own file (dladdr), so that the build
// tree, an install prefix and the Debian package's multiarch folder all work.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace quenda::platform {
namespace {

// The folder of the file that holds this function, with its trailing slash; empty if unknown.
std::string library_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&library_folder), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  const std::string file(info.dli_fname);
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

}  // namespace

void* module_entry(const char* file, const char* entry, char* reason,
                   std::uint32_t reason_size) try {
  const std::string folder = library_folder();
  std::string reasons;
  for (const std::string& path : {folder + file, folder + "quenda/" + file}) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = dlerror();
      reasons += std::string(reasons.empty() ? "" : "; ") + (why != nullptr ? why : path);
      continue;
    }
    if (void* found = dlsym(module, entry)) return found;
    reasons += (reasons.empty() ? "" : "; ") + path + ": not a module of this build";
    dlclose(module);
  }
  if (reason_size > 0) std::snprintf(reason, reason_size, "%s", reasons.c_str());
  return nullptr;
} catch (...) {
  if (reason_size > 0) std::snprintf(reason, reason_size, "no memory to load %s", file);
  return nullptr;
}

}  // namespace quenda::platform
