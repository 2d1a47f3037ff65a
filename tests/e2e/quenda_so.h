// SPDX-License-Identifier: MIT
// Loads the shipped libquenda.so with dlopen, the way an application would, and resolves its
// 34 functions by name. Each QuendaSo is one load of the library: its load steps (device
// open, card information read) run in the constructor and its unload steps in unload() or
// the destructor, which also checks that the library really left the process. So one test
// binary can load the library many times over differently configured simulated cards.
//
//   QuendaSo so("model=7,rate_code=5");   // sets QM3816_SIM, then dlopen
//   ASSERT_TRUE(so.ok()) << so.error();
//   EXPECT_EQ(so->Initial(0, 0, 0, 0), 1u);
//   EXPECT_TRUE(so.unload()) << so.error();  // optional; the destructor unloads too
//
// Only one QuendaSo may be alive at a time: the library keeps one process-wide state.
#pragma once

#include <string>

#include "quenda.h"

namespace quenda::e2e {

// Calls a macro once per exported function.
// clang-format off
#define QUENDA_SO_FUNCTIONS(X) \
  X(GetLastADError) X(Initial) X(ConfigInfo) X(CardFrequency) X(GetADPropStrSize) \
  X(GetADPropString) X(IOCtl) X(Zor_Init) X(Zor_DI) X(Zor_DO) X(Zor_SetPGA) X(Zor_SetChn) \
  X(Zor_StartAD) X(Zor_ADR1) X(Zor_ADResult) X(Zor_DA) X(Zor_CounterOut) X(Zor_USB_Inportb) \
  X(Zor_USB_Outportb) X(StartIntr) X(StartSnapshot) X(StopIntr) X(QueryBuf) X(ADResult) \
  X(ADResultRecent) X(GetSnapshot) X(RegisterNotify) X(ChannelFrq) X(inportb) X(inport) \
  X(inportdw) X(outportb) X(outport) X(outportdw)
// clang-format on

// The library's functions as typed pointers, named as in quenda.h.
struct QuendaApi {
#define QUENDA_SO_MEMBER(name) decltype(&::name) name = nullptr;
  QUENDA_SO_FUNCTIONS(QUENDA_SO_MEMBER)
#undef QUENDA_SO_MEMBER
};

// The path of the library under test.
const char* quenda_so_path();

// True while libquenda.so is loaded in this process (asked with RTLD_NOLOAD).
bool quenda_so_is_loaded();

class QuendaSo {
 public:
  // Sets QM3816_SIM to sim_settings (the simulated card reads it when the load opens the
  // device) and loads the library with RTLD_NOW | RTLD_LOCAL. On failure ok() is false and
  // error() says why; nothing stays loaded.
  explicit QuendaSo(const std::string& sim_settings = "");
  ~QuendaSo();
  QuendaSo(const QuendaSo&) = delete;
  QuendaSo& operator=(const QuendaSo&) = delete;

  bool ok() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  const QuendaApi& api() const { return api_; }
  const QuendaApi* operator->() const { return &api_; }

  // Runs the unload steps (dlclose). True when the library then is no longer in the process;
  // otherwise error() says so. Calling it again does nothing and returns true.
  bool unload();

 private:
  void* handle_ = nullptr;
  QuendaApi api_;
  std::string error_;
};

}  // namespace quenda::e2e
