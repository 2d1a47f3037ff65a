#include "output/buffered_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/error_codes.h"

namespace quenda_tool {
namespace {

// Writes all of data; returns 0 or the errno of the failure.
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

// Starts a thread with SIGINT and SIGTERM blocked, so that they go to the reading thread's
// side of the process and never interrupt a write.
template <typename Function>
std::thread start_without_stop_signals(Function function) {
  sigset_t stop_signals, previous;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, &previous);
  std::thread thread(std::move(function));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

}  // namespace

BufferedOutput::BufferedOutput(const std::string& path)
    : name_(path.empty() ? "standard output" : path) {
  if (path.empty()) {
    fd_ = STDOUT_FILENO;
  } else {
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw ToolFailure("cannot open " + path + ": " + std::strerror(errno));
    owns_fd_ = true;
  }
  buffers_[0].reset(new char[kCapacity]);
  buffers_[1].reset(new char[kCapacity]);
  writer_ = start_without_stop_signals([this] { write_loop(); });
  pthread_setname_np(writer_.native_handle(), "quenda-writer");
}

BufferedOutput::~BufferedOutput() {
  stop_writer();
  if (owns_fd_) ::close(fd_);
}

void BufferedOutput::append(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = std::min(text.size(), kCapacity);
    std::memcpy(reserve(n), text.data(), n);
    commit(n);
    text.remove_prefix(n);
  }
}

void BufferedOutput::wait_until_written(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return !pending_; });
  throw_write_error(lock);
}

void BufferedOutput::throw_write_error(std::unique_lock<std::mutex>&) {
  if (error_ == 0 || error_reported_) return;
  error_reported_ = true;
  throw ToolFailure("cannot write " + name_ + ": " + std::strerror(error_));
}

void BufferedOutput::pass_on_if_idle() {
  std::unique_lock lock(lock_);
  throw_write_error(lock);
  if (pending_ || used_ == 0) return;
  pass_on_active();
}

void BufferedOutput::hand_off() {
  std::unique_lock lock(lock_);
  wait_until_written(lock);
  pass_on_active();
}

void BufferedOutput::pass_on_active() {
  pending_ = true;
  pending_index_ = active_;
  pending_size_ = used_;
  changed_.notify_all();
  active_ ^= 1;
  used_ = 0;
}

void BufferedOutput::flush() {
  if (used_ > 0) hand_off();
  std::unique_lock lock(lock_);
  wait_until_written(lock);
}

void BufferedOutput::close() {
  flush();
  stop_writer();
  if (!owns_fd_) return;
  owns_fd_ = false;
  if (::close(fd_) != 0) throw ToolFailure("cannot write " + name_ + ": " + std::strerror(errno));
}

void BufferedOutput::stop_writer() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
    changed_.notify_all();
  }
  writer_.join();
}

void BufferedOutput::write_loop() {
  std::unique_lock lock(lock_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stopping_; });
    if (!pending_) return;
    const char* data = buffers_[pending_index_].get();
    std::size_t size = pending_size_;
    // After a failed write nothing more is written: the output would have a hole.
    bool failed_before = error_ != 0;
    lock.unlock();
    int failure = failed_before ? 0 : write_all(fd_, data, size);
    lock.lock();
    if (failure != 0) error_ = failure;
    pending_ = false;
    changed_.notify_all();
  }
}

}  // namespace quenda_tool
