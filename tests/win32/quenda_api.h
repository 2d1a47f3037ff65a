// SPDX-License-Identifier: MIT
// The 34 functions of a QUENDA DLL, resolved with GetProcAddress under their exported names.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "exported_functions.h"
#include "quenda.h"

// The byte count of a decorated name, from the declaration in quenda.h: 4 per argument.
template <typename R, typename... Arguments>
constexpr int argument_bytes(R(QUENDA_CALL*)(Arguments...)) {
  return 4 * static_cast<int>(sizeof...(Arguments));
}
#define QUENDA_API_CHECK(name, bytes)                                               \
  static_assert(argument_bytes(static_cast<decltype(&::name)>(nullptr)) == (bytes), \
                "_" #name "@" #bytes " does not match the declaration of " #name);
QUENDA_EXPORTED_FUNCTIONS(QUENDA_API_CHECK)
#undef QUENDA_API_CHECK

struct QuendaApi {
#define QUENDA_API_FIELD(name, bytes) decltype(&::name) name = nullptr;
  QUENDA_EXPORTED_FUNCTIONS(QUENDA_API_FIELD)
#undef QUENDA_API_FIELD
  HMODULE module = nullptr;
  int resolved = 0;  // how many of the 34 names GetProcAddress found
};

// Loads the DLL with LoadLibraryA and resolves every function by its exported name
// ("_StartIntr@28", on 64-bit Windows "StartIntr"). Prints each name that is missing.
inline QuendaApi load_quenda(const char* dll) {
  QuendaApi api;
  api.module = LoadLibraryA(dll);
  if (api.module == nullptr) {
    std::printf("LoadLibraryA(%s) failed: %lu\n", dll, GetLastError());
    return api;
  }
#define QUENDA_API_RESOLVE(name, bytes)                                             \
  if (FARPROC proc = GetProcAddress(api.module, QUENDA_EXPORT_NAME(name, bytes))) { \
    api.name = reinterpret_cast<decltype(api.name)>(reinterpret_cast<void*>(proc)); \
    ++api.resolved;                                                                 \
  } else {                                                                          \
    std::printf("%s: no export %s\n", dll, QUENDA_EXPORT_NAME(name, bytes));        \
  }
  QUENDA_EXPORTED_FUNCTIONS(QUENDA_API_RESOLVE)
#undef QUENDA_API_RESOLVE
  return api;
}

// The simulated-card QUENDA.dll, by its full path: sim\QUENDA.dll beside this program.
inline std::string simcard_dll() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string dll(path, length);
  return dll.substr(0, dll.find_last_of('\\') + 1) + "sim\\QUENDA.dll";
}
