// SPDX-License-Identifier: MIT
// quenda.exe under Wine, as a Windows user runs it: copied into a folder beside a QUENDA.dll,
// the simulated-card one (sim\QUENDA.dll) or the real one on a machine without the driver.
// Each run's standard output and error go to files; a run is bounded in time and a run that
// does not end fails its case with a message.
//
// Ctrl-C: the tool runs in a console of its own (CREATE_NEW_CONSOLE); a helper (this program
// again, "send-ctrl-c PID") leaves its own console, attaches to the tool's and sends
// CTRL_C_EVENT to the processes of that console, ignoring it itself. Wine delivers it to the
// tool's SetConsoleCtrlHandler handler as Windows does.
#include <windows.h>
// after windows.h, which it needs
#include <aclapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "harness.h"

namespace {

constexpr DWORD kRunLimitMs = 60000;  // bounds against a hang, not speed figures
constexpr DWORD kWaitLimitMs = 30000;

std::string this_folder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// A folder as a user makes it: quenda.exe and one QUENDA.dll.
struct ToolFolder {
  std::string path;

  ToolFolder(const char* name, const std::string& dll) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    path = std::string(temp) + "quenda_tool_" + name + "_" + std::to_string(GetCurrentProcessId()) +
           "\\";
    CreateDirectoryA(path.c_str(), nullptr);
    CopyFileA((this_folder() + "quenda.exe").c_str(), (path + "quenda.exe").c_str(), FALSE);
    CopyFileA(dll.c_str(), (path + "QUENDA.dll").c_str(), FALSE);
  }
  ~ToolFolder() {
    empty_folder(path + "plplot\\");
    empty_folder(path);
  }
  // The folder plplot of the zip beside quenda.exe: PLplot's fonts, for --plot.
  void add_plot_fonts() const {
    const std::string from = this_folder() + "plplot\\", to = path + "plplot\\";
    CreateDirectoryA(to.c_str(), nullptr);
    for_each_file(from, [&](const char* name) {
      CopyFileA((from + name).c_str(), (to + name).c_str(), FALSE);
    });
  }
  std::string file(const char* name) const { return path + name; }

 private:
  template <typename Each>
  static void for_each_file(const std::string& folder, Each each) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) each(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  static void empty_folder(const std::string& folder) {
    for_each_file(folder, [&](const char* name) { DeleteFileA((folder + name).c_str()); });
    RemoveDirectoryA(folder.c_str());
  }
};

struct ToolResult {
  long exit_code = -1;
  std::string out;
  std::string err;
};

class ToolProcess {
 public:
  // Starts quenda.exe of folder with args (none of them with spaces) and QM3816_SIM=sim
  // ("" leaves it unset); own_console: in a new console, for Ctrl-C.
  // stdout_pipe: standard output is a named pipe whose reading end reader() gives, instead
  // of a file. Writes begun after the reader closed it fail with ERROR_NO_DATA, as with the
  // pipes of a Windows shell (the C run-time reports that as EINVAL); the buffer is large, so
  // that the tool's writes do not wait for the reader and the next one starts after the close.
  ToolProcess(const ToolFolder& folder, const std::string& args, const std::string& sim,
              bool own_console = false, bool stdout_pipe = false)
      : out_path_(folder.file("stdout.txt")), err_path_(folder.file("stderr.txt")) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = nullptr;
    if (stdout_pipe) {
      static int pipes = 0;
      const std::string name = "\\\\.\\pipe\\quenda_tool_test_" +
                               std::to_string(GetCurrentProcessId()) + "_" +
                               std::to_string(++pipes);
      reader_ = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                 1 << 20, 1 << 20, 0, nullptr);
      out = CreateFileA(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
      ConnectNamedPipe(reader_, nullptr);
    } else {
      out = CreateFileA(out_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                        0, nullptr);
    }
    HANDLE err = CreateFileA(err_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::string program = folder.file("quenda.exe");
    std::string command_line = "\"" + program + "\" " + args;
    _putenv(("QM3816_SIM=" + sim).c_str());  // inherited; "QM3816_SIM=" removes it
    started_ = CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                              own_console ? CREATE_NEW_CONSOLE : 0, nullptr, folder.path.c_str(),
                              &startup, &process_) != 0;
    _putenv("QM3816_SIM=");
    if (!started_) std::printf("cannot start %s: %lu\n", command_line.c_str(), GetLastError());
    CloseHandle(out);
    CloseHandle(err);
    if (started_) CloseHandle(process_.hThread);
  }
  ~ToolProcess() {
    if (started_) CloseHandle(process_.hProcess);
    close_reader();
  }
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  DWORD id() const { return started_ ? process_.dwProcessId : 0; }
  HANDLE reader() const { return reader_; }
  void close_reader() {
    if (reader_ != nullptr) CloseHandle(reader_);
    reader_ = nullptr;
  }

  // Waits for the end; a tool that does not end is terminated and reported.
  ToolResult finish() {
    ToolResult result;
    if (!started_) return result;
    if (WaitForSingleObject(process_.hProcess, kRunLimitMs) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process_.hProcess, &code);
      result.exit_code = static_cast<long>(code);
    } else {
      std::printf("quenda.exe did not end within %lu ms: terminated\n", kRunLimitMs);
      TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, kRunLimitMs);
    }
    result.out = read_file(out_path_);
    result.err = read_file(err_path_);
    return result;
  }

 private:
  std::string out_path_;
  std::string err_path_;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
  HANDLE reader_ = nullptr;
};

ToolResult run_tool(const ToolFolder& folder, const std::string& args, const std::string& sim) {
  return ToolProcess(folder, args, sim).finish();
}

// Checks a run and prints what the tool said when a check fails.
bool expect_exit(const ToolResult& r, long code, const char* what) {
  if (EXPECT_INT(r.exit_code, code)) return true;
  std::printf("  in: %s\n  stdout: %s\n  stderr: %s\n", what, r.out.substr(0, 2000).c_str(),
              r.err.c_str());
  return false;
}

// The number after label in text ("read 9" -> 9), or -1.
long number_after(const std::string& text, const std::string& label) {
  std::string::size_type at = text.find(label);
  if (at == std::string::npos) return -1;
  return std::strtol(text.c_str() + at + label.size(), nullptr, 10);
}

// The CSV's header and data rows, each with the time and one field per channel; the rows
// counted. '#' lines (metadata) are skipped. False on a malformed line.
bool csv_rows(const std::string& csv, unsigned channels, long& rows) {
  rows = 0;
  bool header = false;
  for (const std::string& line : lines_of(csv)) {
    if (!line.empty() && line[0] == '#') continue;
    if (!line.empty() && line.back() == '\r') return false;  // the bytes are Linux's: LF only
    std::size_t fields = 1;
    for (char c : line) fields += c == ',';
    if (fields != channels + 1) return false;
    if (!header) {
      header = line.rfind("time", 0) == 0;
      if (!header) return false;
    } else {
      ++rows;
    }
  }
  return header;
}

// ---- The cases ------------------------------------------------------------------------

void info_names_the_simulated_card(const ToolFolder& sim) {
  ToolResult r = run_tool(sim, "info", "");
  if (!expect_exit(r, 0, "info, simulated card")) return;
  EXPECT(contains(r.out, "with the simulated card inside"));
  EXPECT(contains(r.out, "max sample rate     100000 samples/s"));
  EXPECT(contains(r.out, "card frequency (CardFrequency)  12000000 Hz"));
  // The property text, GBK on the card, is printed as UTF-8: "12位AD".
  EXPECT(contains(r.out,
                  "12\xE4\xBD\x8D"
                  "AD"));
  EXPECT(r.err.empty());
}

// Without the driver the tool says so, naming the device or the call and the code's meaning,
// and fails; nothing is written.
void real_dll_without_a_driver(const ToolFolder& real) {
  struct Case {
    const char* args;
    const char* message;  // part of stderr
  };
  const char* const kNoCard =
      "quenda: no card: the device \\\\.\\QM3816 could not be opened (no card, or no driver)";
  const Case cases[] = {
      {"info", kNoCard},
      {"acquire -c 2 -r 1000 -s 10 -b 3 -o samples.csv", kNoCard},
      {"snapshot -c 2 -r 1000 -s 5", kNoCard},
      {"dio --pattern 0x0F",
       "failed: error 2 (ERR_DEVICE_NOT_OPEN: the card's device could not be opened (no card, "
       "or no driver))"},
  };
  for (const Case& c : cases) {
    ToolResult r = run_tool(real, c.args, "");
    if (!expect_exit(r, 1, c.args)) continue;
    if (!EXPECT(contains(r.err, c.message))) std::printf("  %s: %s\n", c.args, r.err.c_str());
    EXPECT(!contains(r.out, "with the simulated card inside"));
  }
  EXPECT(GetFileAttributesA(real.file("samples.csv").c_str()) == INVALID_FILE_ATTRIBUTES);
  // info still names the library file it runs over.
  EXPECT(contains(run_tool(real, "info", "").out, "QUENDA library for the QM3816 card\n"));
}

// CSV and binary samples, written with the bytes they have on Linux; the summary's counts.
void acquire_writes_the_samples(const ToolFolder& sim) {
  ToolResult r = run_tool(sim, "acquire -c 3 -r 3000 -s 20 -b 5 -o samples.csv", "pace=fast:10");
  if (expect_exit(r, 0, "acquire to CSV")) {
    const std::string csv = read_file(sim.file("samples.csv"));
    long rows = 0;
    EXPECT(csv_rows(csv, 3, rows));
    EXPECT_INT(rows, 100);
    // The metadata lines first: the start time in UTC (the Windows clock's conversion), the
    // card, the channels and the rate.
    EXPECT(csv.rfind("# written by: quenda ", 0) == 0);
    std::string start_line;  // "# start: 2026-12-23T21:30:00.123Z"
    for (const std::string& line : lines_of(csv)) {
      if (line.rfind("# start: ", 0) == 0) start_line = line;
    }
    EXPECT(start_line.size() == 33 && start_line[13] == '-' && start_line[19] == 'T' &&
           start_line[32] == 'Z');
    EXPECT(contains(csv, "\n# card: ZOR3816"));
    EXPECT(contains(csv, "\n# channels: 3 "));
    EXPECT(contains(csv, "\n# rate: requested 3000, achieved 1000 Hz per channel"));
    EXPECT_INT(number_after(r.err, "read "), 5);
    EXPECT_INT(number_after(r.err, "lost "), 0);
    EXPECT(contains(r.err, "100 scans x 3 channels to samples.csv (CSV)"));
  }
  r = run_tool(sim, "acquire -c 2 -r 1000 -s 10 -b 4 -f bin -o samples.bin", "pace=fast:10");
  if (expect_exit(r, 0, "acquire to binary")) {
    const std::string bin = read_file(sim.file("samples.bin"));
    EXPECT_INT(bin.size(), 4 * 10 * 2 * 2);
    // The first scan: ch0 at mid-scale (2048 = 0x0800), ch1 at 3048 (0x0BE8), little-endian,
    // written as they are (no LF to CR LF anywhere).
    EXPECT(bin.compare(0, 4, "\x00\x08\xE8\x0B", 4) == 0);
  }
  r = run_tool(sim, "acquire -c 2 -r 1000 -s 10 -b 2", "pace=fast:10");
  if (expect_exit(r, 0, "acquire to standard output")) {
    long rows = 0;
    EXPECT(csv_rows(r.out, 2, rows));
    EXPECT_INT(rows, 20);
  }
}

// A reader slowed down by the card's read delay, with a ring of two blocks: blocks are lost,
// counted from the headers' sequence numbers, and only the blocks read are written.
void acquire_counts_lost_blocks(const ToolFolder& sim) {
  ToolResult r = run_tool(sim, "acquire -c 1 -r 1000 -s 10 -b 40 -o samples.csv",
                          "pace=fast:2,buffers=2,read_delay=20");
  if (!expect_exit(r, 0, "acquire with a slow reader")) return;
  const long read = number_after(r.err, "read ");
  const long lost = number_after(r.err, "lost ");
  EXPECT(read > 0);
  EXPECT(lost > 0);
  EXPECT_INT(read + lost, 40);
  long rows = 0;
  EXPECT(csv_rows(read_file(sim.file("samples.csv")), 1, rows));
  EXPECT_INT(rows, read * 10);
}

// A reader that closes the pipe after a few rows (as a script may) ends the run as a normal
// end: the card is stopped, the summary says so, the status is 0, no error text.
void closed_pipe_ends_the_run(const ToolFolder& sim) {
  const char* const cases[] = {"acquire -c 2 -r 1000 -s 10 -b 100000",
                               "acquire -c 2 -r 1000 -s 10 --continuous"};
  for (const char* args : cases) {
    ToolProcess tool(sim, args, "pace=fast:10", false, true);
    char head[300];
    DWORD got = 0, total = 0;
    while (total < sizeof head &&
           ReadFile(tool.reader(), head + total, sizeof head - total, &got, nullptr) && got > 0) {
      total += got;
    }
    tool.close_reader();
    ToolResult r = tool.finish();
    if (!expect_exit(r, 0, args)) continue;
    EXPECT(contains(r.err, "until its reader closed it"));
    EXPECT(!contains(r.err, "cannot write"));
  }
}

// The size a whole PNG declares in its header (0 x 0 when it is not one): the signature,
// the IHDR chunk first and the IEND chunk last.
std::pair<unsigned long, unsigned long> whole_png_size(const std::string& png) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  static const char kEnd[] = "\0\0\0\0IEND\xAE\x42\x60\x82";
  if (png.size() < 33 + 12 || png.compare(0, 8, kSignature, 8) != 0 ||
      png.compare(12, 4, "IHDR") != 0 || png.compare(png.size() - 12, 12, kEnd, 12) != 0) {
    return {0, 0};
  }
  auto be32 = [&png](std::size_t at) {
    unsigned long value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = value << 8 | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  return {be32(16), be32(20)};
}

// --plot beside the folder plplot of the zip: a whole PNG of the size asked; without that
// folder, refused before the card or a file is touched.
void plot_is_drawn(const ToolFolder& sim) {
  struct Case {
    const char* size_option;
    unsigned long width, height;
  };
  const Case cases[] = {{"", 1200, 600}, {"--plot-size 900x500", 900, 500}};
  ToolFolder plot("plot", this_folder() + "sim\\QUENDA.dll");
  plot.add_plot_fonts();
  for (const Case& c : cases) {
    DeleteFileA(plot.file("wave.png").c_str());
    const std::string args =
        std::string("acquire -c 2 -r 1000 -s 100 -b 5 -o samples.csv --plot wave.png ") +
        c.size_option;
    ToolResult r = run_tool(plot, args, "");
    if (!expect_exit(r, 0, args.c_str())) continue;
    const auto size = whole_png_size(read_file(plot.file("wave.png")));
    EXPECT_INT(static_cast<long>(size.first), static_cast<long>(c.width));
    EXPECT_INT(static_cast<long>(size.second), static_cast<long>(c.height));
    EXPECT(contains(r.out + r.err, "wave.png (" + std::to_string(c.width) + "x" +
                                       std::to_string(c.height) + " PNG)"));
  }
  DeleteFileA(sim.file("samples.csv").c_str());
  ToolResult r =
      run_tool(sim, "acquire -c 2 -r 1000 -s 100 -b 5 -o samples.csv --plot wave.png", "");
  if (!expect_exit(r, 1, "--plot without PLplot's fonts")) return;
  EXPECT(contains(r.err, "--plot needs PLplot's fonts"));
  EXPECT(GetFileAttributesA(sim.file("wave.png").c_str()) == INVALID_FILE_ATTRIBUTES);
  EXPECT(GetFileAttributesA(sim.file("samples.csv").c_str()) == INVALID_FILE_ATTRIBUTES);
}

// snapshot, rate and the direct commands: what each prints and what it sent the card.
void commands_against_the_trace(const ToolFolder& sim) {
  struct Case {
    const char* args;
    const char* printed;  // part of stdout
    const char* request;  // the start of a line of the card's trace ("" for none)
  };
  const Case cases[] = {
      {"rate -c 4 -r 1000", "per channel         250 Hz (ChannelFrq)", ""},
      {"snapshot -c 2 -r 1000 -s 5", "tail   0x0001D4C0 (120000)", "0x22202A ok in=- out=26 got="},
      {"dio --pattern 0xA5", "pattern 0xA5", "0x22202C ok in=0affa5"},
      {"da --channel 2 --value 0xABC", "2748", "0x22202C ok in=0b02bc0a"},
      {"counter 17 34 51 68", "17, 34, 51, 68", "0x22202C ok in=0c44112233"},
      {"port in -w 16 0x378", "port 0x378", "0x222034 ok in=7803 out=2"},
      {"port out -w 32 0x378 0x12345678", "0x12345678", "0x222044 ok in=7803000078563412"},
      {"port fw-in 0x300 3", "00 00 00", "0x22202C ok in=3c030003"},
  };
  const std::string trace = sim.file("trace.log");
  for (const Case& c : cases) {
    DeleteFileA(trace.c_str());
    ToolResult r = run_tool(sim, c.args, "trace=" + trace);
    if (!expect_exit(r, 0, c.args)) continue;
    if (!EXPECT(contains(r.out, c.printed)))
      std::printf("  %s printed: %s\n", c.args, r.out.c_str());
    if (*c.request == '\0') continue;
    if (!EXPECT(contains(read_file(trace), std::string("\n") + c.request))) {
      std::printf("  %s: no trace line %s\n", c.args, c.request);
    }
  }
}

// The helper: sends CTRL_C_EVENT to the console of process id.
int send_ctrl_c(DWORD id) {
  FreeConsole();
  if (!AttachConsole(id)) {
    std::printf("AttachConsole(%lu) failed: %lu\n", id, GetLastError());
    return 2;
  }
  SetConsoleCtrlHandler(nullptr, TRUE);  // this helper ignores it
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    std::printf("GenerateConsoleCtrlEvent failed: %lu\n", GetLastError());
    return 3;
  }
  return 0;
}

// Waits until the file holds part.
bool file_comes_to_hold(const std::string& path, const std::string& part) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < kWaitLimitMs) {
    if (contains(read_file(path), part)) return true;
    Sleep(20);
  }
  std::printf("%s did not come to hold %s within %lu ms\n", path.c_str(), part.c_str(),
              kWaitLimitMs);
  return false;
}

// Ctrl-C in the middle of a long run: the run stops at a block boundary, the card is
// stopped, the output holds every block read in whole rows, the summary says what happened
// and the exit status is 128 + SIGINT, as on Linux.
void ctrl_c_stops_the_run(const ToolFolder& sim) {
  const std::string trace = sim.file("trace_ctrl_c.log");
  DeleteFileA(trace.c_str());
  ToolProcess tool(sim, "acquire -c 2 -r 1000 -s 10 -b 100000 -o samples.csv", "trace=" + trace,
                   true);
  if (!EXPECT(tool.id() != 0)) return;
  if (file_comes_to_hold(trace, "0x222014 ok") &&
      file_comes_to_hold(trace, "0x22201E ok")) {  // acquiring, and a block read
    Sleep(300);
    EXPECT_INT(run_this_program("send-ctrl-c " + std::to_string(tool.id())), 0);
  }
  ToolResult r = tool.finish();
  if (!expect_exit(r, 130, "acquire stopped by Ctrl-C")) return;
  EXPECT(contains(r.err, "quenda: stopped by Ctrl-C after "));
  const long read = number_after(r.err, "read ");
  EXPECT(read >= 1 && read < 100000);
  long rows = 0;
  EXPECT(csv_rows(read_file(sim.file("samples.csv")), 2, rows));
  EXPECT_INT(rows, read * 10);
  // The tool stopped the card after its last read. The library stops the card itself too
  // when it is unloaded, but at process exit that stop does not reach the trace (exit() has
  // closed the trace's stream by then), so the one stop after the read is the tool's. Should
  // the library's ever reach the trace, this count fails and is to become 2, as on Linux.
  const std::vector<std::string> lines = lines_of(read_file(trace));
  auto begins_with = [](const std::string& line, const char* start) {
    return line.rfind(start, 0) == 0;
  };
  auto last_read = std::find_if(lines.rbegin(), lines.rend(), [&](const std::string& line) {
    return begins_with(line, "0x22201E ok");
  });
  if (EXPECT(last_read != lines.rend())) {
    EXPECT_INT(
        std::count_if(lines.rbegin(), last_read,
                      [&](const std::string& line) { return begins_with(line, "0x222018 ok"); }),
        1);
  }
}

#if defined(QUENDA_TEST_SCOPE)
// The program that opens .html files while the scope's --open is tried: this program again,
// "record-open RECORD PAGE", which writes the command line it was given and then the page.
int record_open(const char* record, const char* page) {
  const std::string text = std::string(GetCommandLineA()) + "\n" + read_file(page);
  const std::string part = std::string(record) + ".part";
  std::ofstream(part, std::ios::binary) << text;
  return MoveFileA(part.c_str(), record) ? 0 : 1;
}

// Sets a value of the classes' registry (HKEY_CLASSES_ROOT) and gives the old one back when
// it goes.
class ClassesValue {
 public:
  ClassesValue(const std::string& key, const std::string& value) : key_(key) {
    char old[512];
    LONG size = sizeof old;
    had_ = RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), old, &size) == ERROR_SUCCESS;
    if (had_) old_.assign(old);
    RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(),
                 static_cast<DWORD>(value.size()));
  }
  ~ClassesValue() {
    if (had_) {
      RegSetValueA(HKEY_CLASSES_ROOT, key_.c_str(), REG_SZ, old_.c_str(),
                   static_cast<DWORD>(old_.size()));
    } else {
      RegDeleteTreeA(HKEY_CLASSES_ROOT, key_.c_str());
    }
  }

 private:
  std::string key_, old_;
  bool had_ = false;
};

// Whether path's access list grants this user and the system alone (Windows takes the
// descriptor as written, which names the user only; Wine keeps files' access in their Unix
// modes and reports the system beside their owner, and Everyone where others may read).
bool only_this_user_may_open(const std::string& path) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!EXPECT_INT(GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, &acl, nullptr, &descriptor),
                  ERROR_SUCCESS)) {
    return false;
  }
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  alignas(TOKEN_USER) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, user, sizeof user, &size);
  CloseHandle(token);
  unsigned char system[SECURITY_MAX_SID_SIZE];
  size = sizeof system;
  CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size);
  bool only = acl != nullptr && acl->AceCount >= 1;
  for (DWORD i = 0; only && i < acl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    only = GetAce(acl, i, reinterpret_cast<void**>(&ace)) &&
           ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
           (EqualSid(&ace->SidStart, reinterpret_cast<TOKEN_USER*>(user)->User.Sid) ||
            EqualSid(&ace->SidStart, system));
  }
  LocalFree(descriptor);
  if (!only) std::printf("%s: others may open it\n", path.c_str());
  return only;
}

// quenda.exe scope --open, with this program as the one that opens .html files: the browser
// is given a page in the user's temporary folder, not the URL, so the token is in no command
// line; the page sends the browser on to the printed URL, token and all. Then Ctrl-C stops
// the card and the server, with 128 + SIGINT as on Linux.
void scope_open_hides_the_token(const ToolFolder& sim) {
  const std::string record = sim.file("opened.txt");
  DeleteFileA(record.c_str());
  ClassesValue type(".html", "QuendaTestPage");
  ClassesValue opener("QuendaTestPage\\shell\\open\\command",
                      "\"" + this_folder() + "tool.exe\" record-open \"" + record + "\" \"%1\"");
  ToolProcess tool(sim, "scope --open -c 1 -r 1000", "", true);
  if (!EXPECT(tool.id() != 0)) return;
  const bool opened = file_comes_to_hold(record, "quenda scope");
  std::string url;
  for (const std::string& line : lines_of(read_file(sim.file("stdout.txt")))) {
    if (line.rfind("quenda scope: http://", 0) == 0) url = line.substr(14);
  }
  EXPECT_INT(run_this_program("send-ctrl-c " + std::to_string(tool.id())), 0);
  ToolResult r = tool.finish();
  if (!EXPECT(opened) || !EXPECT(url.find("/?token=") != std::string::npos)) return;
  const std::string token = url.substr(url.find("token=") + 6);
  EXPECT_INT(static_cast<long>(token.size()), 32);
  const std::string text = read_file(record);
  const std::string command_line = text.substr(0, text.find('\n'));
  const std::string page = text.substr(text.find('\n') + 1);
  // Neither the token nor a piece of it is in the opener's command line; the page is a
  // file of the user's temporary folder, and it leads to the printed URL exactly.
  EXPECT(!contains(command_line, "token"));
  EXPECT(!contains(command_line, token.substr(0, 8)));
  EXPECT(!contains(command_line, token.substr(token.size() - 8)));
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  EXPECT(contains(command_line, std::string(temp) + "quenda-scope-"));
  EXPECT(contains(page, "content=\"0;url=" + url + "\""));
  EXPECT(contains(page, "href=\"" + url + "\""));
  EXPECT(!contains(page, url + "0") && !contains(page, url.substr(0, url.size() - 1) + "\""));
  // Only this user may open it and its folder, where the temporary folder lets others read.
  const std::string::size_type quote = command_line.rfind('"', command_line.size() - 2);
  const std::string page_path = command_line.substr(quote + 1, command_line.size() - quote - 2);
  EXPECT(only_this_user_may_open(page_path));
  EXPECT(only_this_user_may_open(page_path.substr(0, page_path.rfind('\\'))));
  EXPECT(!only_this_user_may_open(temp));
  if (!expect_exit(r, 130, "scope stopped by Ctrl-C")) return;
  EXPECT(contains(r.err, "quenda scope: stopped by Ctrl-C"));
}
#endif
}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "send-ctrl-c") == 0) {
    return send_ctrl_c(std::strtoul(argv[2], nullptr, 10));
  }
#if defined(QUENDA_TEST_SCOPE)
  if (argc == 4 && std::strcmp(argv[1], "record-open") == 0) return record_open(argv[2], argv[3]);
#endif
  {
    ToolFolder sim("sim", this_folder() + "sim\\QUENDA.dll");
    info_names_the_simulated_card(sim);
    acquire_writes_the_samples(sim);
    acquire_counts_lost_blocks(sim);
    closed_pipe_ends_the_run(sim);
    plot_is_drawn(sim);
    commands_against_the_trace(sim);
    ctrl_c_stops_the_run(sim);
#if defined(QUENDA_TEST_SCOPE)
    scope_open_hides_the_token(sim);
#endif
  }
  {
    ToolFolder real("real", this_folder() + "QUENDA.dll");
    real_dll_without_a_driver(real);
  }
  return quenda_report("tool");
}
