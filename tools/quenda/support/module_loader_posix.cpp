// SPDX-License-Identifier: MIT
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "support/error_codes.h"
#include "support/module_loader.h"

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

}  // namespace

std::string program_beside(const std::string& file, const std::string& installed) {
  const std::string folder = program_folder();
  for (const std::string& path : {folder + file, folder + installed}) {
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

void* load_module_entry(const std::string& file, const std::string& installed, const char* entry,
                        const std::string& what) {
  const std::string folder = program_folder();
  std::string reasons;
  for (const std::string& path : {folder + file, folder + installed}) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      reasons += std::string("\n  ") + dlerror();
      continue;
    }
    if (void* found = dlsym(module, entry)) return found;
    reasons += "\n  " + path + ": not a " + what + " module of this build";
    dlclose(module);
  }
  throw ToolFailure("the " + what + "'s module cannot be loaded:" + reasons);
}

}  // namespace quenda_tool
