// SPDX-License-Identifier: MIT
// Between the library's remote transport and its client module (quenda_remote.so), which the
// library loads on the first open of a remote device so that no other load pays for the RPC
// libraries. Plain C types only: the module has its own C++ run-time, and nothing thrown may
// cross.
#pragma once

#include <cstdint>

extern "C" {

// What a control request came to.
enum QuendaRemoteAnswer : std::int32_t {
  kQuendaRemoteRefused = 0,   // the card refused it
  kQuendaRemoteAccepted = 1,  // the card accepted it; out holds its answer
  kQuendaRemoteLost = -1,     // no answer: the server or the network is gone, the session ended
};

struct QuendaRemoteCalls {
  // Opens path on the card served at target ("HOST:PORT"), with the token. Each block-ready
  // notification of the session then calls ready(context), from a thread of the module. nullptr
  // when it cannot; the reason is on standard error.
  void* (*open)(const char* target, const char* token, const char* path, void (*ready)(void*),
                void* context);
  std::int32_t (*control)(void* session, std::uint32_t code, const void* in, std::uint32_t in_size,
                          void* out, std::uint32_t out_size);
  void (*close)(void* session);
};

// The module's one entry point.
using QuendaRemoteEntry = const QuendaRemoteCalls* (*)();
inline constexpr const char* kQuendaRemoteEntryName = "quenda_remote_calls";
inline constexpr const char* kQuendaRemoteModuleFile = "quenda_remote.so";
}
