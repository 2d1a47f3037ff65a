// SPDX-License-Identifier: MIT
// The operating-system primitives the library needs, behind one set of names: events,
// threads, the process's end and window messages. The library code includes no OS header:
// it reaches them only through these functions, one implementation per platform (posix/,
// win32/). The card's device is reached through a transport (transport/transport.h).
#pragma once

#include <cstdint>

namespace quenda::platform {

// An OS handle as the library stores it. kNullHandle: nothing was ever opened or created;
// kInvalidHandle: an open that failed (the Win32 INVALID_HANDLE_VALUE).
using Handle = std::uintptr_t;
inline constexpr Handle kNullHandle = 0;
inline constexpr Handle kInvalidHandle = ~Handle{0};

// ---- Auto-reset event --------------------------------------------------------------------
// Unnamed, not signalled, auto-reset: one waiter is released per signal, and a signal that
// finds no waiter stays until one wait consumes it. kNullHandle when creation failed.
Handle event_create();
bool event_set(Handle event);
// Waits without time-out. False when the wait failed (no such event).
bool event_wait(Handle event);
void event_close(Handle event);
// The 32-bit value by which the driver knows the event (the StartRequest carries it).
std::uint32_t event_driver_id(Handle event);
// The event that a driver names by that value; kNullHandle when none.
Handle event_from_driver_id(std::uint32_t id);

// ---- Thread ------------------------------------------------------------------------------
using ThreadProc = std::uint32_t (*)(void* parameter);
// Starts proc(parameter) at once with default attributes. kNullHandle on failure.
Handle thread_start(ThreadProc proc, void* parameter);
// Waits until the thread has ended and releases its handle.
void thread_join(Handle thread);
// Gives the rest of the calling thread's time slice to another thread that is ready to run.
void thread_yield();

// ---- The process ------------------------------------------------------------------------
// True once the process is ending with its other threads already gone (Windows: the DLL's
// detach at process exit). From then on nothing may wait for another thread, nor for a lock
// that a vanished thread may have held. Always false on POSIX, where exit runs the library's
// unload while the other threads still run.
bool process_ending();

// ---- Window messages ---------------------------------------------------------------------
// Queues a message for a window without waiting for it to be handled. False when the window
// does not exist or cannot take the message; the caller skips it.
bool window_post(std::intptr_t window, std::uint32_t message, std::uintptr_t w_param,
                 std::intptr_t l_param);

// ---- Modules (POSIX) -----------------------------------------------------------------------
// A part with heavy libraries of its own (the remote transport's RPC client) is a module that
// is loaded only when used. The address of the C-linkage symbol entry of the module named file
// in the folder of this library (the build tree) or in its quenda/ subfolder (an install),
// whichever loads first and has it; the module stays loaded. nullptr when none does, and the
// reasons in reason (at most reason_size bytes, NUL-terminated).
void* module_entry(const char* file, const char* entry, char* reason, std::uint32_t reason_size);

}  // namespace quenda::platform
