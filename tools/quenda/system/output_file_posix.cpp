#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "system/output_file.h"

namespace quenda_tool {

int open_output_file(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

int standard_output_file() {
  return STDOUT_FILENO;
}

int write_all(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int close_output_file(int fd) {
  return close(fd) == 0 ? 0 : errno;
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

}  // namespace quenda_tool
