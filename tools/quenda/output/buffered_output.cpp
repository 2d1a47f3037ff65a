#include "output/buffered_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/error_codes.h"
#include "system/output_file.h"

namespace quenda_tool {

BufferedOutput::BufferedOutput(const std::string& path)
    : name_(path.empty() ? "standard output" : path) {
  if (path.empty()) {
    fd_ = standard_output_file();
  } else {
    fd_ = open_output_file(path);
    if (fd_ < 0) throw ToolFailure("cannot open " + path + ": " + std::strerror(errno));
    owns_fd_ = true;
  }
  buffers_[0].reset(new char[kCapacity]);
  buffers_[1].reset(new char[kCapacity]);
  writer_ = start_writer_thread([this] { write_loop(); });
}

BufferedOutput::~BufferedOutput() {
  stop_writer();
  if (owns_fd_) close_output_file(fd_);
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
  if (int error = close_output_file(fd_); error != 0) {
    throw ToolFailure("cannot write " + name_ + ": " + std::strerror(error));
  }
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
