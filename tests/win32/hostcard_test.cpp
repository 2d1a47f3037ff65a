// SPDX-License-Identifier: MIT
// The library's notification and unload over real Win32 events, threads and windows, with
// this program as the card's driver (quenda_hostcard.dll sends every device request here).
// Like a kernel driver, the program answers at once and signals the ready event from its own
// side, so acquisition can still be running when the DLL is unloaded:
// - a signal makes the notification thread post the registered messages, slot by slot;
// - FreeLibrary with notification threads blocked in their wait, acquisition running or
//   stopped, returns; the unload stops acquisition and closes the device; every thread ends;
// - a process that ends in that state ends, and its unload stops and closes the device.
#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness.h"
#include "message_window.h"
#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "quenda_api.h"
#include "thread_watch.h"

namespace {

constexpr DWORD kGenerousMs = 20000;  // bounds against a hang, not speed figures
constexpr DWORD kQuietMs = 200;       // how long "no further message" is watched for
constexpr std::uintptr_t kDevice = 0x5A5A0;
constexpr std::uint32_t kOpen = 1;  // pseudo codes in the request log
constexpr std::uint32_t kClose = 2;

// The driver's side.
std::mutex g_lock;
std::vector<std::uint32_t> g_requests;  // control codes, kOpen and kClose, in order
std::uint32_t g_ready_event = 0;        // as the last start gave it
HANDLE g_stopped_and_closed = nullptr;  // set by a close that follows a stop (child mode)

std::vector<std::uint32_t> requests() {
  std::lock_guard guard(g_lock);
  return g_requests;
}

std::uint32_t ready_event() {
  std::lock_guard guard(g_lock);
  return g_ready_event;
}

void signal_ready() {
  SetEvent(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(ready_event())));
}

}  // namespace

extern "C" __declspec(dllexport) std::uintptr_t quenda_host_device_open(const char*) {
  std::lock_guard guard(g_lock);
  g_requests.push_back(kOpen);
  return kDevice;
}

extern "C" __declspec(dllexport) int quenda_host_device_control(std::uintptr_t device,
                                                                std::uint32_t code, const void* in,
                                                                std::uint32_t, void* out,
                                                                std::uint32_t out_size) {
  using namespace quenda;
  std::lock_guard guard(g_lock);
  g_requests.push_back(code);
  if (device != kDevice) return 0;
  auto* answer = static_cast<std::uint8_t*>(out);
  const auto* request = static_cast<const std::uint8_t*>(in);
  if (code == IOCTL_COMMAND && request[0] == CMD_READ_CARD_INFO && out_size >= 64) {
    answer[2] = 10;  // rate code: 100000 samples/s; model code 0
  } else if (code == IOCTL_COMMAND && request[0] == CMD_READ_CALIBRATION && out_size >= 4) {
    put_u16(answer, 2048);
    put_u16(answer + 2, 2048);
  } else if (code == IOCTL_START_ACQUISITION) {
    g_ready_event = get_u32(request + 16);
  } else if (code == IOCTL_GET_LAST_ERROR && out_size >= 4) {
    put_u32(answer, 0);
  }
  return 1;
}

extern "C" __declspec(dllexport) void quenda_host_device_close(std::uintptr_t) {
  std::lock_guard guard(g_lock);
  bool after_stop = !g_requests.empty() && g_requests.back() == quenda::IOCTL_STOP_ACQUISITION;
  g_requests.push_back(kClose);
  if (after_stop && g_stopped_and_closed != nullptr) SetEvent(g_stopped_and_closed);
}

namespace {

struct Loaded {
  QuendaApi q;
  MessageWindow window;
  UINT ready_message = RegisterWindowMessageA("quenda_test_block_ready");
};

// Loads the DLL, initialises the card and registers slots 0 and 2 (slot 1 holds a window but
// no message, so it is inactive).
bool load_and_register(Loaded& l) {
  l.q = load_quenda("quenda_hostcard.dll");
  if (!EXPECT_INT(l.q.resolved, 34) || !EXPECT(l.window.handle() != nullptr)) return false;
  EXPECT_INT(l.q.GetLastADError(), ERR_NONE);
  EXPECT_INT(l.q.Initial(1, 0, 0, 0), 1);
  EXPECT_INT(l.q.RegisterNotify(0, l.window.id(), l.ready_message, 11, 12), 1);
  EXPECT_INT(l.q.RegisterNotify(1, l.window.id(), 0, 13, 14), 1);
  EXPECT_INT(l.q.RegisterNotify(2, l.window.id(), WM_APP + 2, 21, 22), 1);
  return true;
}

// One signal: one pass, slot 0's message first, then slot 2's, and nothing else.
void expect_one_pass(Loaded& l) {
  signal_ready();
  MSG m{};
  if (EXPECT(l.window.next(m, kGenerousMs))) {
    EXPECT_INT(m.message, l.ready_message);
    EXPECT_INT(m.wParam, 11);
    EXPECT_INT(m.lParam, 12);
  }
  if (EXPECT(l.window.next(m, kGenerousMs))) {
    EXPECT_INT(m.message, WM_APP + 2);
    EXPECT_INT(m.wParam, 21);
    EXPECT_INT(m.lParam, 22);
  }
  EXPECT(!l.window.next(m, kQuietMs));
}

// FreeLibrary returns, the module is gone, the unload stopped acquisition and closed the
// device, and every notification thread ends (exit code 0) without a further message.
void expect_clean_unload(Loaded& l, std::vector<HANDLE> threads) {
  std::size_t before = requests().size();
  EXPECT(FreeLibrary(l.q.module) != 0);
  EXPECT(GetModuleHandleA("quenda_hostcard.dll") == nullptr);
  std::vector<std::uint32_t> sent = requests();
  sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT(sent == std::vector<std::uint32_t>({quenda::IOCTL_STOP_ACQUISITION, kClose}));
  for (HANDLE thread : threads) EXPECT(thread_ends(thread, 0, kGenerousMs));
  MSG m{};
  EXPECT(!l.window.next(m, kQuietMs));
}

void free_library_while_acquiring() {
  Loaded l;
  if (!load_and_register(l)) return;
  std::vector<DWORD> before = thread_ids();
  EXPECT_INT(l.q.StartIntr(1, 100, 0, 4, 1000, 0, 0), 802);
  std::vector<HANDLE> threads = threads_started_since(before);
  EXPECT_INT(threads.size(), 1);
  expect_one_pass(l);
  expect_one_pass(l);
  expect_clean_unload(l, threads);  // the thread waits for the next block
}

void free_library_with_threads_of_two_starts() {
  Loaded l;
  if (!load_and_register(l)) return;
  std::vector<DWORD> before = thread_ids();
  EXPECT(l.q.StartIntr(1, 100, 0, 4, 1000, 0, 0) != 0);
  EXPECT(l.q.StartIntr(1, 50, 0, 2, 1000, 0, 0) != 0);
  std::vector<HANDLE> threads = threads_started_since(before);
  EXPECT(!threads.empty());  // one more thread per start, or one kept running
  expect_one_pass(l);        // one signal, one pass, however many threads wait
  expect_clean_unload(l, threads);
}

void free_library_after_stop() {
  Loaded l;
  if (!load_and_register(l)) return;
  std::vector<DWORD> before = thread_ids();
  EXPECT(l.q.StartIntr(1, 100, 0, 4, 1000, 0, 0) != 0);
  std::vector<HANDLE> threads = threads_started_since(before);
  EXPECT_INT(l.q.StopIntr(), 1);  // the thread stays in its wait: nothing signals it
  expect_clean_unload(l, threads);
}

// Load, start and unload at once: the unload meets a notification thread just started.
void free_library_right_after_start() {
  for (int round = 0; round < 10; ++round) {
    QuendaApi q = load_quenda("quenda_hostcard.dll");
    if (!EXPECT_INT(q.resolved, 34)) return;
    EXPECT_INT(q.Initial(1, 0, 0, 0), 1);
    EXPECT(q.StartIntr(1, 100, 0, 4, 1000, 0, 0) != 0);
    EXPECT(FreeLibrary(q.module) != 0);
  }
}

// The child: acquisition running, a notification thread blocked, then the process ends.
int child_exits_while_acquiring(const char* event_name) {
  g_stopped_and_closed = OpenEventA(EVENT_MODIFY_STATE, FALSE, event_name);
  Loaded l;
  if (g_stopped_and_closed == nullptr || !load_and_register(l)) return 2;
  if (l.q.StartIntr(1, 100, 0, 4, 1000, 0, 0) == 0) return 3;
  return 0;  // exit() with the DLL loaded
}

void process_exit_while_acquiring() {
  std::string name = "quenda_hostcard_exit_" + std::to_string(GetCurrentProcessId());
  HANDLE stopped_and_closed = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  if (!EXPECT(stopped_and_closed != nullptr)) return;
  EXPECT_INT(run_this_program("exit-while-acquiring " + name), 0);
  EXPECT_INT(WaitForSingleObject(stopped_and_closed, 0), WAIT_OBJECT_0);
  CloseHandle(stopped_and_closed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "exit-while-acquiring") == 0) {
    return child_exits_while_acquiring(argv[2]);
  }
  free_library_while_acquiring();
  free_library_with_threads_of_two_starts();
  free_library_after_stop();
  free_library_right_after_start();
  process_exit_while_acquiring();
  return quenda_report("hostcard");
}
