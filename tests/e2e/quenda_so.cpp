// SPDX-License-Identifier: MIT
#include "e2e/quenda_so.h"

#include <dlfcn.h>
#include <stdlib.h>

#include "support/bounded_call.h"

namespace quenda::e2e {
namespace {

std::string dl_error() {
  const char* message = dlerror();
  return message != nullptr ? message : "unknown dl error";
}

}  // namespace

const char* quenda_so_path() {
  return QUENDA_SO_PATH;
}

bool quenda_so_is_loaded() {
  void* probe = dlopen(quenda_so_path(), RTLD_NOW | RTLD_NOLOAD);
  if (probe == nullptr) return false;
  dlclose(probe);  // drops the reference the probe took
  return true;
}

QuendaSo::QuendaSo(const std::string& sim_settings) {
  if (quenda_so_is_loaded()) {
    error_ = "libquenda.so is already loaded: its load steps would not run anew";
    return;
  }
  setenv("QM3816_SIM", sim_settings.c_str(), 1);
  handle_ = dlopen(quenda_so_path(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    error_ = "dlopen: " + dl_error();
    return;
  }
#define QUENDA_SO_RESOLVE(name)                                             \
  api_.name = reinterpret_cast<decltype(api_.name)>(dlsym(handle_, #name)); \
  if (api_.name == nullptr) error_ += std::string(error_.empty() ? "" : ", ") + "missing " #name;
  QUENDA_SO_FUNCTIONS(QUENDA_SO_RESOLVE)
#undef QUENDA_SO_RESOLVE
  if (!error_.empty()) {
    unload();
    error_ = "dlsym: " + error_;
  }
}

QuendaSo::~QuendaSo() {
  unload();
}

bool QuendaSo::unload() {
  if (handle_ == nullptr) return true;
  api_ = QuendaApi{};
  // The unload steps end the library's threads; one that never ends must fail the test
  // within a bound rather than hang the suite. dlerror is per thread: read it there.
  int closed = 0;
  std::string why;
  test::finish_within("the unload (dlclose)", [this, &closed, &why] {
    closed = dlclose(handle_);
    if (closed != 0) why = dl_error();
  });
  handle_ = nullptr;
  if (closed != 0) {
    error_ = "dlclose: " + why;
    return false;
  }
  if (quenda_so_is_loaded()) {
    error_ = "libquenda.so is still loaded after dlclose";
    return false;
  }
  return true;
}

}  // namespace quenda::e2e
