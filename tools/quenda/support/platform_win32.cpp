// SPDX-License-Identifier: MIT
// The tool's operating-system services on Windows (see platform.h), over the C run-time's
// descriptors and the Win32 calls behind them. Every descriptor is in binary mode, standard
// output included: the files hold the same bytes as on Linux (LF line ends, raw words).
//
// The console: the tool prints UTF-8 (the card's property text is GBK, turned into UTF-8 for
// printing), so the console's output code page is UTF-8 for the run and is given back at the
// end; and the progress line's cursor sequences are switched on. A console that refuses (an
// old Windows) keeps its settings, and output that is not a console is not touched.
#include <windows.h>
// After windows.h:
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <vector>

#include "support/platform.h"

namespace quenda_tool {
namespace {

class ConsoleSettings {
 public:
  ConsoleSettings() : previous_code_page_(GetConsoleOutputCP()) {
    _setmode(1, _O_BINARY);
    if (previous_code_page_ != 0) SetConsoleOutputCP(CP_UTF8);
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      HANDLE handle = GetStdHandle(which);
      DWORD mode = 0;
      if (handle != nullptr && GetConsoleMode(handle, &mode)) {
        SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
      }
    }
  }
  ~ConsoleSettings() {
    if (previous_code_page_ != 0) SetConsoleOutputCP(previous_code_page_);
  }
  ConsoleSettings(const ConsoleSettings&) = delete;
  ConsoleSettings& operator=(const ConsoleSettings&) = delete;

 private:
  UINT previous_code_page_;
};

// Set up before main runs, given back after it returned.
ConsoleSettings g_console;

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool is_disk_file(int fd) {
  return GetFileType(handle_of(fd)) == FILE_TYPE_DISK;
}

// The errno of a failed _write. The C run-time reports a pipe whose reader went away as
// EINVAL (from ERROR_NO_DATA, or ERROR_PIPE_NOT_CONNECTED under Wine); it is EPIPE here, as
// on POSIX.
int write_error() {
  switch (GetLastError()) {
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    default:
      return errno;
  }
}

constexpr int kWriteFlags = _O_WRONLY | _O_BINARY | _O_NOINHERIT;
constexpr int kNewFileMode = _S_IREAD | _S_IWRITE;

// The FileDescription of the first language the version resource holds.
std::string file_description(const char* path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return {};
  std::vector<char> info(size);
  if (!GetFileVersionInfoA(path, 0, size, info.data())) return {};
  struct Translation {
    WORD language;
    WORD code_page;
  }* translations = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    return {};
  }
  char key[64];
  std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\FileDescription",
                translations->language, translations->code_page);
  char* text = nullptr;
  if (!VerQueryValueA(info.data(), key, reinterpret_cast<void**>(&text), &length) || length == 0) {
    return {};
  }
  return std::string(text);
}

}  // namespace

// A write to a pipe whose reader went away fails with an error; no signal to turn off.
namespace {
bool g_stdout_was_closed = false;
}

// A descriptor without a handle behind it is closed (or was never given).
void keep_standard_descriptors_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1) continue;
    const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened >= 0 && opened != fd) {
      _dup2(opened, fd);
      _close(opened);
    }
    if (fd == 1) g_stdout_was_closed = true;
  }
}

bool standard_output_was_closed() {
  return g_stdout_was_closed;
}

void report_write_failures_as_errors() {}

bool is_terminal(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(handle_of(fd), &mode) != 0;
}

// A process has one console: two descriptors that are consoles are the same one.
bool same_terminal(int fd_a, int fd_b) {
  return is_terminal(fd_a) && is_terminal(fd_b);
}

bool is_reader_gone(int error) {
  return error == EPIPE;
}

int open_for_replacing(const std::string& path, bool& created) {
  created = false;
  int fd = _open(path.c_str(), kWriteFlags | _O_CREAT | _O_EXCL, kNewFileMode);
  if (fd >= 0) {
    created = true;
    return fd;
  }
  if (errno != EEXIST) return -1;
  return _open(path.c_str(), kWriteFlags);
}

bool empty_file(int fd) {
  if (!is_disk_file(fd)) return true;  // a console, a pipe: nothing to do
  return _chsize_s(fd, 0) == 0 && _lseeki64(fd, 0, SEEK_SET) == 0;
}

bool cut_file(int fd, std::uint64_t size) {
  return _chsize_s(fd, static_cast<long long>(size)) == 0;
}

std::int64_t file_offset(int fd) {
  if (!is_disk_file(fd)) return -1;
  return _lseeki64(fd, 0, SEEK_CUR);
}

bool remove_file(const std::string& path) {
  return DeleteFileA(path.c_str()) != 0;
}

// std::rename does not replace an existing file on Windows.
bool replace_file(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::string create_file_beside(const std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = path + ".XXXXXX";
    if (_mktemp_s(name.data(), name.size() + 1) != 0) return "";
    int fd = _open(name.c_str(), kWriteFlags | _O_CREAT | _O_EXCL, kNewFileMode);
    if (fd >= 0) {
      _close(fd);
      return name;
    }
    if (errno != EEXIST) return "";
  }
  errno = EEXIST;
  return "";
}

// Only the output's writer thread writes to fd, so moving the offset and back is safe.
int write_at(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  const std::int64_t previous = _lseeki64(fd, 0, SEEK_CUR);
  if (previous < 0 || _lseeki64(fd, static_cast<std::int64_t>(offset), SEEK_SET) < 0) {
    return errno;
  }
  std::size_t done = 0;
  int error = write_all(fd, static_cast<const char*>(data), size, done);
  if (_lseeki64(fd, previous, SEEK_SET) < 0 && error == 0) error = errno;
  return error;
}

int write_all(int fd, const char* data, std::size_t size, std::size_t& done) {
  done = 0;
  while (done < size) {
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size - done, INT_MAX));
    SetLastError(ERROR_SUCCESS);
    int n = _write(fd, data + done, chunk);
    if (n < 0) return write_error();
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int close_file(int fd) {
  return _close(fd) == 0 ? 0 : errno;
}

bool utc_calendar(std::int64_t seconds, std::tm& parts) {
  const auto time = static_cast<__time64_t>(seconds);
  return _gmtime64_s(&parts, &time) == 0;
}

std::int64_t file_size(const std::string& path) {
  struct _stati64 s {};
  return _stati64(path.c_str(), &s) == 0 ? s.st_size : -1;
}

// The console's control events come on a thread of their own (stop_request_win32.cpp): no
// write is interrupted by them.
std::thread start_writer_thread(std::function<void()> body) {
  return std::thread(std::move(body));
}

double this_thread_cpu_seconds() {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
  auto seconds = [](const FILETIME& t) {  // in units of 100 ns
    return static_cast<double>(ULARGE_INTEGER{{t.dwLowDateTime, t.dwHighDateTime}}.QuadPart) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

// The high priority class for the process (every thread's base priority rises with it) and
// the highest priority of that class for the reading thread. The real-time class is left
// alone: without the privilege Windows quietly gives the high class instead, and with it the
// tool could starve the system's own input handling.
void ask_for_realtime_scheduling() {
  if (!SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS) ||
      !SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST)) {
    std::fprintf(stderr, "quenda: --realtime: error %lu; running with normal priority\n",
                 GetLastError());
  }
}

std::optional<LibraryFile> loaded_library_file() {
  HMODULE library = GetModuleHandleA("QUENDA.dll");
  if (library == nullptr) return std::nullopt;
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(library, path, sizeof path);
  if (length == 0 || length == sizeof path) return std::nullopt;
  return LibraryFile{path, file_description(path)};
}

}  // namespace quenda_tool

#include <process.h>

namespace quenda_tool {

int replace_process(const std::string&, const std::vector<std::string>&) {
  errno = ENOSYS;
  return -1;
}

int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& settings) {
  if (argv.empty()) {
    errno = EINVAL;
    return -1;
  }
  // The child takes this process's environment: the settings are made here first.
  for (const std::string& setting : settings) _putenv(setting.c_str());
  std::vector<const char*> args;
  for (const std::string& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  const intptr_t status = _spawnvp(_P_WAIT, args[0], args.data());
  return status < 0 ? -1 : static_cast<int>(status);
}

}  // namespace quenda_tool
