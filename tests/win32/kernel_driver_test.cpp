// SPDX-License-Identifier: MIT
// The shipped QUENDA.dll, unchanged, against qm3816sim.sys: the simulated card as a kernel-mode
// driver, reached through the I/O manager (under Wine, its ntoskrnl). This program installs the
// driver as a service, gives it its settings through the service key's "Parameters" value, and
// restarts it for each case. The same calls against sim\QUENDA.dll (the card in process, with
// the same settings in QM3816_SIM) must leave the same request trace: one card, two hosts.
//
// Where the driver cannot reference the application's ready event (Wine runs drivers in a
// process of their own), nothing is signalled; blocks are read by polling QueryBuf.
//
//   kernel_driver_test QM3816SIM_SYS WORK_FOLDER
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command_script.h"
#include "harness.h"
#include "quenda_api.h"

namespace {

constexpr char kService[] = "qm3816sim";
constexpr char kServiceKey[] = "System\\CurrentControlSet\\Services\\qm3816sim";
constexpr DWORD kGenerousMs = 30000;

std::string g_driver;  // the .sys file
std::string g_work;    // a folder for the traces, with a trailing backslash

std::string real_dll() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  const std::string self(path, length);
  return self.substr(0, self.find_last_of('\\') + 1) + "QUENDA.dll";
}

bool wait_state(SC_HANDLE service, DWORD state) {
  for (DWORD waited = 0; waited < kGenerousMs; waited += 50) {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service, &status)) return false;
    if (status.dwCurrentState == state) return true;
    Sleep(50);
  }
  return false;
}

// The driver's service, created on first use.
SC_HANDLE service() {
  static SC_HANDLE handle = [] {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) return SC_HANDLE{};
    SC_HANDLE s = OpenServiceA(manager, kService, SERVICE_ALL_ACCESS);
    if (s == nullptr) {
      s = CreateServiceA(manager, kService, kService, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                         SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, g_driver.c_str(), nullptr,
                         nullptr, nullptr, nullptr, nullptr);
    }
    return s;
  }();
  return handle;
}

bool set_parameters(const std::string& settings) {
  return RegSetKeyValueA(HKEY_LOCAL_MACHINE, kServiceKey, "Parameters", REG_SZ, settings.c_str(),
                         static_cast<DWORD>(settings.size() + 1)) == ERROR_SUCCESS;
}

DWORD outstanding_allocations() {
  DWORD value = 0xFFFFFFFF;
  DWORD size = sizeof value;
  RegGetValueA(HKEY_LOCAL_MACHINE, kServiceKey, "OutstandingAllocations", RRF_RT_REG_DWORD, nullptr,
               &value, &size);
  return value;
}

bool stop_driver() {
  SERVICE_STATUS status{};
  ControlService(service(), SERVICE_CONTROL_STOP, &status);
  return wait_state(service(), SERVICE_STOPPED);
}

// Starts the driver with these settings (a stopped driver reads them at its next open).
bool start_driver(const std::string& settings) {
  if (service() == nullptr) {
    std::printf("cannot create the service: %lu\n", GetLastError());
    return false;
  }
  if (!set_parameters(settings)) return false;
  if (!StartServiceA(service(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
    std::printf("StartService: %lu\n", GetLastError());
    return false;
  }
  return wait_state(service(), SERVICE_RUNNING);
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether the trace ends with the card's "close" within the bound: the driver ends the card
// when the last handle goes, not only when it is stopped.
bool ends_with_close(const std::string& trace) {
  for (DWORD waited = 0; waited < kGenerousMs; waited += 20) {
    const std::vector<std::string> lines = lines_of(read_file(trace));
    if (!lines.empty() && lines.back() == "close") return true;
    Sleep(20);
  }
  return false;
}

// Starts the driver with these settings and loads the shipped DLL against it.
bool load_against_driver(const std::string& settings, QuendaApi& q) {
  if (!EXPECT(start_driver(settings))) return false;
  q = load_quenda(real_dll().c_str());
  return EXPECT_INT(q.resolved, 34);
}

// Reads what is ready, by polling; false when no block came within the bound.
bool read_blocks(QuendaApi& q, std::vector<unsigned char>& block, int wanted,
                 std::vector<unsigned>& sequences) {
  for (DWORD waited = 0; static_cast<int>(sequences.size()) < wanted; waited += 5) {
    if (waited > kGenerousMs) return false;
    const unsigned ready = q.QueryBuf();
    for (unsigned i = 0; i < ready && static_cast<int>(sequences.size()) < wanted; ++i) {
      if (q.ADResult(block.data()) != 1) return false;
      sequences.push_back(block[0] | block[1] << 8);
    }
    if (ready == 0) Sleep(5);
  }
  return true;
}

// What ConfigInfo reports.
struct Identity {
  char name[8] = {};
  int32_t channels = 0, model_value = 0, ten = 0, reserved = 0;
  uint32_t max_rate = 0;
  float zero = 0, full_scale = 0;
};

Identity identity_of(QuendaApi& q) {
  Identity i;
  q.ConfigInfo(i.name, &i.channels, &i.model_value, &i.max_rate, &i.ten, &i.zero, &i.full_scale,
               &i.reserved);
  return i;
}

// Case: identity, the configuration record and every command against the driver's trace,
// which must match the in-process card's trace of the same calls.
void commands_match_the_card_in_process() {
  const std::string kernel_trace = g_work + "kernel_commands.log";
  const std::string process_trace = g_work + "process_commands.log";
  DeleteFileA(kernel_trace.c_str());
  DeleteFileA(process_trace.c_str());
  const std::string settings = command_settings();

  if (!EXPECT(start_driver(settings + kernel_trace))) return;
  QuendaApi kernel = load_quenda(real_dll().c_str());
  if (!EXPECT_INT(kernel.resolved, 34)) return;
  const Identity driver = identity_of(kernel);
  EXPECT(driver.max_rate != 0);  // the card information was read at load
  command_script(kernel);
  FreeLibrary(kernel.module);
  EXPECT(ends_with_close(kernel_trace));
  EXPECT(stop_driver());

  // Both the process's environment and the C run-time's copy of it, which the DLL reads.
  const std::string variable = "QM3816_SIM=" + settings + process_trace;
  SetEnvironmentVariableA("QM3816_SIM", (settings + process_trace).c_str());
  _putenv(variable.c_str());
  QuendaApi in_process = load_quenda(simcard_dll().c_str());
  if (!EXPECT_INT(in_process.resolved, 34)) return;
  const Identity card = identity_of(in_process);
  command_script(in_process);
  FreeLibrary(in_process.module);
  SetEnvironmentVariableA("QM3816_SIM", nullptr);
  _putenv("QM3816_SIM=");

  EXPECT(std::strcmp(driver.name, card.name) == 0);
  EXPECT_INT(driver.channels, card.channels);
  EXPECT_INT(driver.model_value, card.model_value);
  EXPECT_INT(driver.max_rate, card.max_rate);
  const std::vector<std::string> a = lines_of(read_file(kernel_trace));
  const std::vector<std::string> b = lines_of(read_file(process_trace));
  EXPECT(a.size() > 10);
  EXPECT_INT(a.size(), b.size());
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (!EXPECT(a[i] == b[i]))
      std::printf("  driver:     %s\n  in process: %s\n", a[i].c_str(), b[i].c_str());
  }
}

// Case: block acquisition read by polling, calibrated and raw, then a snapshot with its tail,
// then the stop; the driver's own memory all given back when it is stopped.
void acquisition_by_polling() {
  QuendaApi q;
  if (!load_against_driver("pace=fast:20", q)) return;
  EXPECT_INT(q.Initial(0, 0, 0, 0), 1);
  struct Run {
    uint32_t amp_gain;
  } runs[] = {{0}, {1}};
  for (const Run& run : runs) {
    const uint32_t bytes = q.StartIntr(1, 50, 0, 4, 1000, 0, run.amp_gain);
    if (!EXPECT_INT(bytes, 2 + 2 * 50 * 4)) break;
    std::vector<unsigned char> block(bytes);
    std::vector<unsigned> sequences;
    EXPECT(read_blocks(q, block, 20, sequences));
    for (std::size_t i = 1; i < sequences.size(); ++i)
      EXPECT_INT(sequences[i], sequences[i - 1] + 1);
    // Channel 1 is a square wave: every raw sample is one of its two levels.
    for (int scan = 0; scan < 50 && run.amp_gain == 0; ++scan) {
      const unsigned sample = block[2 + 2 * (scan * 4 + 1)] | block[3 + 2 * (scan * 4 + 1)] << 8;
      EXPECT(sample == 2048 + 1000 || sample == 2048 - 1000);
    }
    EXPECT_INT(q.StopIntr(), 1);
  }
  const uint32_t snapshot_bytes = q.StartSnapshot(1, 100, 0, 2, 1000, 0, 0, 0);
  EXPECT(snapshot_bytes > 0);
  std::vector<unsigned char> snapshot(2 + 2 * 100 * 2 + 4);
  uint32_t tail = 0;
  bool got = false;
  for (DWORD waited = 0; waited < kGenerousMs && !got; waited += 5) {
    if (q.QueryBuf() > 0) got = q.GetSnapshot(snapshot.data(), 100, &tail) == 1;
    if (!got) Sleep(5);
  }
  if (!EXPECT(got)) std::printf("  GetSnapshot: error %d\n", static_cast<int>(q.GetLastADError()));
  EXPECT(tail != 0);
  EXPECT_INT(q.StopIntr(), 1);
  FreeLibrary(q.module);
  EXPECT(stop_driver());
  EXPECT_INT(outstanding_allocations(), 0);
}

// Case: the library freed while the driver acquires, and the driver stopped right after: the
// driver stops that acquisition when the handle closes, and gives all its memory back at
// unload. Wine stops a driver even while it still serves the close, so the two race: a few
// rounds, some with no pause at all.
void free_library_while_acquiring() {
  for (DWORD pause_ms : {0, 100, 0, 0, 50, 0}) {
    QuendaApi q;
    if (!load_against_driver("pace=fast:10", q)) return;
    EXPECT_INT(q.Initial(0, 0, 0, 0), 1);
    EXPECT(q.StartIntr(1, 20, 0, 2, 1000, 0, 0) > 0);
    Sleep(pause_ms);
    EXPECT(FreeLibrary(q.module) != 0);
    if (!EXPECT(stop_driver()) || !EXPECT_INT(outstanding_allocations(), 0)) return;
  }
}

// Case: refusals given in the registry reach GetLastADError with their codes; an absent card
// cannot be opened at all.
void refusals_and_absence() {
  QuendaApi q;
  if (!load_against_driver("refuse=0x222014:4101,refuse=0x222030:77:1", q)) return;
  EXPECT_INT(q.Initial(0, 0, 0, 0), 1);
  EXPECT_INT(q.StartIntr(1, 20, 0, 2, 1000, 0, 0), 0);
  EXPECT_INT(q.GetLastADError(), 4101);
  q.inportb(0x10);
  EXPECT_INT(q.GetLastADError(), 77);
  q.inportb(0x10);
  EXPECT_INT(q.GetLastADError(), 0);  // the second read is served
  FreeLibrary(q.module);
  EXPECT(stop_driver());

  // Settings that open a card, and those that cannot: absent, settings that do not parse, and
  // settings longer than the driver reads (2047 characters; it does not read a longer value
  // in part). Wine hands out a handle even when the driver fails the open (Windows does not):
  // either way the library reports ERR_DEVICE_NOT_OPEN.
  const std::string absent_trace = g_work + "absent.log";
  const auto of_length = [](std::size_t characters) {
    std::string settings = "model=7";
    settings.resize(characters, ' ');  // spaces separate items, as commas do
    return settings;
  };
  struct Open {
    std::string settings;
    bool opens;
  };
  const Open opens[] = {
      {"absent=1,trace=" + absent_trace, false},
      {"model=banana", false},
      {of_length(2047), true},
      {of_length(2048), false},
      {of_length(3000), false},
  };
  for (const Open& open : opens) {
    if (!EXPECT(start_driver(open.settings))) return;
    QuendaApi card = load_quenda(real_dll().c_str());
    if (EXPECT_INT(card.resolved, 34)) {
      if (!EXPECT_INT(card.Initial(0, 0, 0, 0), open.opens ? 1 : 0))
        std::printf("  with %.40s (%u characters)\n", open.settings.c_str(),
                    static_cast<unsigned>(open.settings.size()));
      EXPECT_INT(card.GetLastADError(), open.opens ? 0 : 2);
      FreeLibrary(card.module);
    }
    EXPECT(stop_driver());
    EXPECT_INT(outstanding_allocations(), 0);
  }
  EXPECT(read_file(absent_trace).rfind("open absent\n", 0) == 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("usage: kernel_driver_test QM3816SIM_SYS WORK_FOLDER\n");
    return 2;
  }
  g_driver = argv[1];
  g_work = argv[2];
  if (!g_work.empty() && g_work.back() != '\\') g_work += '\\';
  commands_match_the_card_in_process();
  acquisition_by_polling();
  free_library_while_acquiring();
  refusals_and_absence();
  stop_driver();
  DeleteService(service());
  return quenda_report("kernel_driver_test");
}
