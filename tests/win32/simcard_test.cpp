// SPDX-License-Identifier: MIT
// Acquisition end to end in the simulated-card build (sim/QUENDA.dll beside this program), the
// library with the simulated card in process, over real Win32 events, threads and a real
// (message-only) window: the card's ready signals become the registered messages, slot after slot,
// blocks are read in order, a stop ends the messages, and the DLL unloads by FreeLibrary and by
// process exit, after a stop and while acquisition runs (the card's thread and the notification
// thread alive, an application thread reading blocks). Each unload while acquiring runs in a child
// process, so that a hang fails its case within a bound instead of stopping the program.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "harness.h"
#include "message_window.h"
#include "quenda_api.h"
#include "thread_watch.h"

namespace {

constexpr DWORD kGenerousMs = 20000;  // bounds against a hang, not speed figures
constexpr DWORD kQuietMs = 300;       // how long "no further message" is watched for
constexpr std::uint32_t kScans = 50;
constexpr std::uint32_t kChannels = 4;
constexpr std::uint32_t kBlockBytes = 2 * kScans * kChannels + 2;

struct Session {
  QuendaApi q;
  MessageWindow window;
  UINT ready_message = RegisterWindowMessageA("quenda_test_block_ready");
};

// Slots 0 and 2 active; slot 1 has no message and slot 3 no window, so both are inactive.
bool load_initialise_register(Session& s) {
  s.q = load_quenda(simcard_dll().c_str());
  if (!EXPECT_INT(s.q.resolved, 34) || !EXPECT(s.window.handle() != nullptr)) return false;
  EXPECT_INT(s.q.GetLastADError(), ERR_NONE);  // the card answered at load
  EXPECT_INT(s.q.Initial(1, 0, 0, 0), 1);
  EXPECT_INT(s.q.RegisterNotify(0, s.window.id(), s.ready_message, 0x11, 0x12), 1);
  EXPECT_INT(s.q.RegisterNotify(1, s.window.id(), 0, 0x13, 0x14), 1);
  EXPECT_INT(s.q.RegisterNotify(2, s.window.id(), WM_APP + 2, 0x21, 0x22), 1);
  EXPECT_INT(s.q.RegisterNotify(3, 0, WM_APP + 3, 0x31, 0x32), 1);
  return true;
}

// One pass: slot 0's message, then slot 2's, with their own parameters.
bool receive_pass(Session& s) {
  MSG m{};
  if (!EXPECT(s.window.next(m, kGenerousMs))) return false;
  bool ok = EXPECT_INT(m.message, s.ready_message);
  ok = EXPECT_INT(m.wParam, 0x11) && EXPECT_INT(m.lParam, 0x12) && ok;
  if (!EXPECT(s.window.next(m, kGenerousMs))) return false;
  ok = EXPECT_INT(m.message, WM_APP + 2) && ok;
  ok = EXPECT_INT(m.wParam, 0x21) && EXPECT_INT(m.lParam, 0x22) && ok;
  return ok;
}

// Reads every ready block; each header carries the block's sequence number.
void read_ready_blocks(Session& s, std::uint32_t& next_sequence) {
  std::vector<unsigned char> block(kBlockBytes);
  for (std::uint16_t ready = s.q.QueryBuf(); ready > 0; --ready) {
    if (!EXPECT_INT(s.q.ADResult(block.data()), 1)) return;
    EXPECT_INT(block[0] | block[1] << 8, next_sequence & 0xFFFF);
    ++next_sequence;
  }
}

// After the stop, what was queued arrives and then nothing more.
void drain_after_stop(Session& s) {
  MSG m{};
  while (s.window.next(m, kQuietMs)) {
    EXPECT(m.message == s.ready_message || m.message == WM_APP + 2);
  }
}

void acquire_with_messages_then_unload() {
  Session s;
  if (!load_initialise_register(s)) return;
  std::vector<DWORD> before = thread_ids();
  EXPECT_INT(s.q.StartIntr(1, kScans, 0, kChannels, 1000, 0, 0), kBlockBytes);
  std::vector<HANDLE> threads = threads_started_since(before);
  EXPECT(!threads.empty());
  std::uint32_t next_sequence = 0;
  for (int pass = 0; pass < 5; ++pass) {
    if (!receive_pass(s)) break;
    read_ready_blocks(s, next_sequence);
  }
  EXPECT(next_sequence >= 1);  // blocks came, in order
  EXPECT_INT(s.q.StopIntr(), 1);
  drain_after_stop(s);

  // The notification thread is still blocked in its wait: nothing signals it after a stop.
  EXPECT(FreeLibrary(s.q.module) != 0);
  EXPECT(GetModuleHandleA(simcard_dll().c_str()) == nullptr);
  for (HANDLE thread : threads) EXPECT(thread_ends(thread, 0, kGenerousMs));
  MSG m{};
  EXPECT(!s.window.next(m, kQuietMs));  // the unload posts nothing
}

// The child: acquires, stops, and ends the process with the notification thread in its wait.
int child_exits_after_stop() {
  Session s;
  if (!load_initialise_register(s)) return 2;
  if (s.q.StartIntr(1, kScans, 0, kChannels, 1000, 0, 0) == 0) return 3;
  if (!receive_pass(s) || s.q.StopIntr() != 1) return 4;
  return 0;  // exit() with the DLL loaded
}

// An application thread that reads every ready block until told to stop, as a reader of a
// real program does while its main thread decides to end.
struct Reader {
  explicit Reader(Session& s) : session(s), thread([this] { loop(); }) {}
  ~Reader() {
    done = true;
    thread.join();
  }
  void loop() {
    std::vector<unsigned char> block(kBlockBytes);
    while (!done) {
      if (session.q.QueryBuf() > 0) session.q.ADResult(block.data());
    }
  }
  Session& session;
  volatile bool done = false;
  std::thread thread;
};

// The children that unload while acquiring. Each returns 0 when all went as expected.
int child_frees_while_acquiring(bool after_a_pass) {
  Session s;
  if (!load_initialise_register(s)) return 2;
  std::vector<DWORD> before = thread_ids();
  if (s.q.StartIntr(1, kScans, 0, kChannels, 1000, 0, 0) == 0) return 3;
  std::vector<HANDLE> threads = threads_started_since(before);
  EXPECT(threads.size() >= 2);  // the card's and the notification thread
  if (after_a_pass && !receive_pass(s)) return 4;

  EXPECT(FreeLibrary(s.q.module) != 0);
  EXPECT(GetModuleHandleA(simcard_dll().c_str()) == nullptr);
  for (HANDLE thread : threads) EXPECT(thread_ends(thread, 0, kGenerousMs));
  MSG m{};
  while (s.window.next(m, kQuietMs)) {
    // What was posted before the unload may still be queued; then nothing more.
  }
  EXPECT(!s.window.next(m, kQuietMs));
  return quenda_report(after_a_pass ? "free-while-acquiring" : "free-after-start");
}

int child_exits_while_acquiring(bool with_reader) {
  static Session s;  // outlives main: the process ends with everything in place
  if (!load_initialise_register(s)) return 2;
  if (s.q.StartIntr(1, kScans, 0, kChannels, 1000, 0, 0) == 0) return 3;
  if (!receive_pass(s)) return 4;
  if (with_reader) {
    new Reader(s);  // still reading when the process ends
    Sleep(50);
  }
  return 0;  // exit() while acquiring
}

std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::string temp_trace(const char* name) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  return std::string(temp) + "quenda_simcard_" + name + "_" +
         std::to_string(GetCurrentProcessId()) + ".trace";
}

int count_prefix(const std::vector<std::string>& lines, const char* prefix) {
  int count = 0;
  for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0;
  return count;
}

// Each unload runs in a child with the card's trace on; the child must end with 0 within
// the bound. FreeLibrary stops acquisition and closes the card: the trace ends with the
// unload's stop, then "close". At process exit the system has ended every other thread,
// the card's own among them, so the unload reaches no card: the trace ends with what the
// application itself did, and the process ends all the same.
void unloads_in_a_child() {
  struct Case {
    const char* mode;
    bool freed;     // by FreeLibrary; else by process exit
    int own_stops;  // stops the child sends itself
  };
  const Case cases[] = {
      {"exit-after-stop", false, 1},    {"exit-while-acquiring", false, 0},
      {"exit-while-reading", false, 0}, {"free-while-acquiring", true, 0},
      {"free-after-start", true, 0},
  };
  for (const Case& c : cases) {
    const std::string trace = temp_trace(c.mode);
    DeleteFileA(trace.c_str());
    _putenv(("QM3816_SIM=pace=fast:10,trace=" + trace).c_str());  // inherited by the child
    const long exit_code = run_this_program(c.mode);
    _putenv("QM3816_SIM=pace=fast:10");
    if (!EXPECT_INT(exit_code, 0)) std::printf("  in the case %s\n", c.mode);

    const std::vector<std::string> lines = lines_of(trace);
    const int stops = count_prefix(lines, "0x222018 ok");
    if (!EXPECT(count_prefix(lines, "0x222014 ok") == 1 && !lines.empty())) continue;
    if (c.freed) {
      EXPECT_INT(stops, c.own_stops + 1);
      EXPECT(lines.size() >= 2 && lines[lines.size() - 2].rfind("0x222018 ok", 0) == 0);
      EXPECT(lines.back() == "close");
    } else {
      EXPECT_INT(stops, c.own_stops);
      EXPECT_INT(count_prefix(lines, "close"), 0);
    }
    DeleteFileA(trace.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    const std::string mode = argv[1];
    if (mode == "exit-after-stop") return child_exits_after_stop();
    if (mode == "exit-while-acquiring") return child_exits_while_acquiring(false);
    if (mode == "exit-while-reading") return child_exits_while_acquiring(true);
    if (mode == "free-while-acquiring") return child_frees_while_acquiring(true);
    if (mode == "free-after-start") return child_frees_while_acquiring(false);
    return 9;
  }
  _putenv("QM3816_SIM=pace=fast:10");
  acquire_with_messages_then_unload();
  unloads_in_a_child();
  return quenda_report("simcard");
}
