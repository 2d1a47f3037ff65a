// The 34 functions of a QUENDA DLL, resolved with GetProcAddress under their decorated names.
#pragma once

#include <windows.h>

#include <cstdio>

#include "quenda.h"

// Every exported function with the size of its arguments in bytes (4 per argument).
// clang-format off
#define QUENDA_EXPORTED_FUNCTIONS(X) \
  X(GetLastADError, 0) \
  X(Initial, 16) \
  X(ConfigInfo, 32) \
  X(CardFrequency, 4) \
  X(GetADPropStrSize, 0) \
  X(GetADPropString, 4) \
  X(IOCtl, 16) \
  X(Zor_Init, 12) \
  X(Zor_DI, 8) \
  X(Zor_DO, 8) \
  X(Zor_SetPGA, 4) \
  X(Zor_SetChn, 4) \
  X(Zor_StartAD, 0) \
  X(Zor_ADR1, 4) \
  X(Zor_ADResult, 8) \
  X(Zor_DA, 8) \
  X(Zor_CounterOut, 16) \
  X(Zor_USB_Inportb, 12) \
  X(Zor_USB_Outportb, 12) \
  X(StartIntr, 28) \
  X(StartSnapshot, 32) \
  X(StopIntr, 0) \
  X(QueryBuf, 0) \
  X(ADResult, 4) \
  X(ADResultRecent, 4) \
  X(GetSnapshot, 12) \
  X(RegisterNotify, 20) \
  X(ChannelFrq, 8) \
  X(inportb, 4) \
  X(inport, 4) \
  X(inportdw, 4) \
  X(outportb, 8) \
  X(outport, 8) \
  X(outportdw, 8)
// clang-format on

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

// Loads the DLL with LoadLibraryA and resolves every function by its decorated name
// ("_StartIntr@28"). Prints each name that is missing.
inline QuendaApi load_quenda(const char* dll) {
  QuendaApi api;
  api.module = LoadLibraryA(dll);
  if (api.module == nullptr) {
    std::printf("LoadLibraryA(%s) failed: %lu\n", dll, GetLastError());
    return api;
  }
#define QUENDA_API_RESOLVE(name, bytes)                                             \
  if (FARPROC proc = GetProcAddress(api.module, "_" #name "@" #bytes)) {            \
    api.name = reinterpret_cast<decltype(api.name)>(reinterpret_cast<void*>(proc)); \
    ++api.resolved;                                                                 \
  } else {                                                                          \
    std::printf("%s: no export _%s@%s\n", dll, #name, #bytes);                      \
  }
  QUENDA_EXPORTED_FUNCTIONS(QUENDA_API_RESOLVE)
#undef QUENDA_API_RESOLVE
  return api;
}
