// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "support/platform.h"

namespace quenda_tool {

namespace {
bool g_stdout_was_closed = false;
}

void keep_standard_descriptors_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: fd itself, as the ones below are open.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) close(opened);
    if (fd == 1) g_stdout_was_closed = true;
  }
}

bool standard_output_was_closed() {
  return g_stdout_was_closed;
}

void report_write_failures_as_errors() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

bool is_terminal(int fd) {
  return isatty(fd) == 1;
}

bool same_terminal(int fd_a, int fd_b) {
  if (!is_terminal(fd_a) || !is_terminal(fd_b)) return false;
  struct stat a {
  }, b{};
  if (fstat(fd_a, &a) != 0 || fstat(fd_b, &b) != 0) return true;  // assume the worst
  return a.st_rdev == b.st_rdev;
}

bool is_reader_gone(int error) {
  return error == EPIPE;
}

int open_for_replacing(const std::string& path, bool& created) {
  created = false;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    created = true;
    return fd;
  }
  if (errno != EEXIST) return -1;
  return open(path.c_str(), O_WRONLY | O_CLOEXEC);
}

bool empty_file(int fd) {
  struct stat s {};
  if (fstat(fd, &s) == 0 && !S_ISREG(s.st_mode)) return true;  // a device, a pipe: nothing to do
  return ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0;
}

bool cut_file(int fd, std::uint64_t size) {
  return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

std::int64_t file_offset(int fd) {
  struct stat s {};
  if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) return -1;
  // Opened to append (">>"): every write goes to the end, which is where ours start.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_APPEND) != 0) return s.st_size;
  return lseek(fd, 0, SEEK_CUR);
}

bool remove_file(const std::string& path) {
  return unlink(path.c_str()) == 0;
}

bool replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string create_file_beside(const std::string& path) {
  std::string name = path + ".XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) return "";
  mode_t mask = umask(0);  // read the mask (no other thread creates files meanwhile)
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  return name;
}

int write_at(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int write_all(int fd, const char* data, std::size_t size, std::size_t& done) {
  done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int close_file(int fd) {
  return close(fd) == 0 ? 0 : errno;
}

bool utc_calendar(std::int64_t seconds, std::tm& parts) {
  const auto time = static_cast<std::time_t>(seconds);
  return gmtime_r(&time, &parts) != nullptr;
}

std::int64_t file_size(const std::string& path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0 ? s.st_size : -1;
}

// Started with SIGINT and SIGTERM blocked, so that they go to the reading thread's side of
// the process and never interrupt a write.
std::thread start_writer_thread(std::function<void()> body) {
  sigset_t stop_signals, previous;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, &previous);
  std::thread thread(std::move(body));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_setname_np(thread.native_handle(), "quenda-writer");
  return thread;
}

double this_thread_cpu_seconds() {
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// SCHED_FIFO for the process: the threads started later inherit it. Needs the privilege.
void ask_for_realtime_scheduling() {
  sched_param priority{};
  priority.sched_priority = 10;
  if (sched_setscheduler(0, SCHED_FIFO, &priority) != 0) {
    std::fprintf(stderr, "quenda: --realtime: %s; running with normal scheduling\n",
                 std::strerror(errno));
  }
}

std::optional<LibraryFile> loaded_library_file() {
  return std::nullopt;
}

}  // namespace quenda_tool

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace quenda_tool {

int replace_process(const std::string& path, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execv(path.c_str(), args.data());
  return -1;
}

int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& settings) {
  if (argv.empty()) {
    errno = EINVAL;
    return -1;
  }
  std::vector<std::string> environment(settings);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& setting : settings) {
      replaced = replaced || setting.substr(0, setting.find('=')) == name;
    }
    if (!replaced) environment.push_back(text);
  }
  std::vector<char*> args, envs;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  for (const std::string& env : environment) envs.push_back(const_cast<char*>(env.c_str()));
  args.push_back(nullptr);
  envs.push_back(nullptr);
  pid_t child = 0;
  if (const int error = posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), envs.data())) {
    errno = error;
    return -1;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace quenda_tool
