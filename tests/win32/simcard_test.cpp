// Acquisition end to end in quenda_simcard.dll, the library with the simulated card in
// process, over real Win32 events, threads and a real (message-only) window: the card's ready
// signals become the registered messages, slot after slot, blocks are read in order, a stop
// ends the messages, and the DLL unloads with its notification thread blocked in the wait,
// by FreeLibrary and by process exit.
//
// The simulated card runs on a thread of this process and joins it when acquisition stops.
// Under the loader lock that join could never finish, so these tests stop acquisition before
// the unload; the unload while acquiring is tested with a driver outside the DLL
// (hostcard_test.cpp), as the kernel driver is.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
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
  s.q = load_quenda("quenda_simcard.dll");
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
  EXPECT(GetModuleHandleA("quenda_simcard.dll") == nullptr);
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

std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// The card's trace shows the unload at process exit: after the child's own stop, the
// unload's stop, then the close.
void process_exit_after_stop() {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string trace =
      std::string(temp) + "quenda_simcard_exit_" + std::to_string(GetCurrentProcessId()) + ".trace";
  DeleteFileA(trace.c_str());
  std::string settings = "QM3816_SIM=pace=fast:10,trace=" + trace;
  _putenv(settings.c_str());  // inherited by the child
  EXPECT_INT(run_this_program("exit-after-stop"), 0);
  _putenv("QM3816_SIM=pace=fast:10");

  std::vector<std::string> lines = lines_of(trace);
  int stops = 0;
  for (const std::string& line : lines) stops += line.rfind("0x222018 ok", 0) == 0;
  EXPECT_INT(stops, 2);
  if (EXPECT(lines.size() >= 2)) {
    EXPECT(lines[lines.size() - 2].rfind("0x222018 ok", 0) == 0);
    EXPECT(lines.back() == "close");
  }
  DeleteFileA(trace.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "exit-after-stop") == 0) return child_exits_after_stop();
  _putenv("QM3816_SIM=pace=fast:10");
  acquire_with_messages_then_unload();
  process_exit_after_stop();
  return quenda_report("simcard");
}
