// SPDX-License-Identifier: MIT
#include "output/buffered_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/error_codes.h"
#include "support/platform.h"

namespace quenda_tool {

bool BufferedOutput::is_file() const {
  return file_offset(fd_) >= 0;
}

BufferedOutput::BufferedOutput(const std::string& path, RecordLayout layout)
    : path_(path), name_(path.empty() ? "standard output" : path), layout_(std::move(layout)) {
  if (path.empty()) {
    if (standard_output_was_closed()) {
      throw ToolFailure(
          "standard output is closed: the samples would go nowhere; give "
          "--output FILE, or > /dev/null to discard them");
    }
    fd_ = STDOUT_FILENO;
  } else {
    fd_ = open_for_replacing(path, created_);
    if (fd_ < 0) throw ToolFailure("cannot open " + path + ": " + std::strerror(errno));
    owns_fd_ = true;
  }
  // A header that holds the record count must be rewritten in place: a pipe would keep the
  // first one, a count of 0, and the file would never load.
  if (layout_.header && file_offset(fd_) < 0) {
    if (owns_fd_) close_file(fd_);
    if (created_) remove_file(path_);
    throw ToolFailure("cannot write " + name_ +
                      ": the format's header holds the row count and is rewritten as rows "
                      "come, which needs a file that can seek, not a pipe or a device");
  }
  buffers_[0].reset(new char[kLeadBytes + kCapacity]);
  buffers_[1].reset(new char[kLeadBytes + kCapacity]);
  writer_ = start_writer_thread([this] { write_loop(); });
}

BufferedOutput::~BufferedOutput() {
  stop_writer();
  if (owns_fd_) close_file(fd_);
  if (created_ && !begun_) remove_file(path_);
}

void BufferedOutput::begin() {
  if (owns_fd_ && !empty_file(fd_)) {
    throw ToolFailure("cannot empty " + name_ + ": " + std::strerror(errno));
  }
  start_offset_ = file_offset(fd_);
  begun_ = true;
  // The header first, before any record and at once: a run killed at any moment leaves a
  // file that loads (with the rows that reached it).
  if (layout_.header) {
    const std::string header = layout_.header(0);
    std::size_t done = 0;
    const int error = write_all(fd_, header.data(), header.size(), done);
    if (error != 0) throw ToolFailure("cannot write " + name_ + ": " + std::strerror(error));
    std::lock_guard lock(lock_);
    bytes_written_ = header.size();
  }
}

void BufferedOutput::append(std::string_view text) {
  if (layout_.record_bytes == 0) {
    lines_in_active_ += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  // Fixed-size records are handed on in whole records only, so that the file never ends
  // inside one, even when a block is larger than a buffer.
  const std::size_t whole_records = layout_.record_bytes > 0 && layout_.record_bytes <= kCapacity
                                        ? kCapacity - kCapacity % layout_.record_bytes
                                        : kCapacity;
  while (!text.empty()) {
    std::size_t n = std::min(text.size(), whole_records);
    std::memcpy(reserve(n), text.data(), n);
    commit(n);
    text.remove_prefix(n);
  }
}

void BufferedOutput::wait_until_written(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return !pending_; });
}

void BufferedOutput::pass_on_if_idle() {
  std::unique_lock lock(lock_);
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
  pending_records_ = records_in_active_;
  pending_lines_ = lines_in_active_;
  changed_.notify_all();
  active_ ^= 1;
  used_ = 0;
  records_in_active_ = 0;
  lines_in_active_ = 0;
}

OutputResult BufferedOutput::close() {
  if (used_ > 0) hand_off();
  {
    std::unique_lock lock(lock_);
    wait_until_written(lock);
  }
  stop_writer();
  std::lock_guard lock(lock_);
  if (owns_fd_) {
    owns_fd_ = false;
    int error = close_file(fd_);
    if (error != 0 && result_.error == 0) result_.error = error;
  }
  return result_;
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

void BufferedOutput::refresh_header() {
  if (!layout_.header || start_offset_ < 0 || result_.error != 0) return;
  std::string header = layout_.header(result_.records);
  int error =
      write_at(fd_, header.data(), header.size(), static_cast<std::uint64_t>(start_offset_));
  if (error != 0) {
    result_.error = error;
    stopped_ = true;
  }
}

void BufferedOutput::end_after_failure(const char* data, std::size_t done, int error) {
  stopped_ = true;
  std::uint64_t whole = 0;  // bytes of this buffer up to its last whole record
  if (layout_.record_bytes == 0) {
    const char* end = data + done;
    while (end > data && end[-1] != '\n') --end;
    whole = static_cast<std::uint64_t>(end - data);
    auto lines = static_cast<std::size_t>(std::count(data, end, '\n'));
    result_.records += lines > pending_lines_ ? lines - pending_lines_ : 0;
  } else {
    std::uint64_t total = bytes_written_ + done;
    std::uint64_t records =
        total > layout_.header_bytes ? (total - layout_.header_bytes) / layout_.record_bytes : 0;
    result_.records = records;
    std::uint64_t keep = layout_.header_bytes + records * layout_.record_bytes;
    whole = keep > bytes_written_ ? keep - bytes_written_ : 0;
  }
  if (is_reader_gone(error)) {
    result_.reader_gone = true;
  } else {
    result_.error = error;
  }
  if (whole != done && start_offset_ >= 0) {
    if (cut_file(fd_, static_cast<std::uint64_t>(start_offset_) + bytes_written_ + whole)) {
      result_.cut_back = true;
    }
  }
  bytes_written_ += whole;
  if (layout_.header && start_offset_ >= 0) {
    std::string header = layout_.header(result_.records);
    write_at(fd_, header.data(), header.size(), static_cast<std::uint64_t>(start_offset_));
  }
}

void BufferedOutput::write_loop() {
  std::unique_lock lock(lock_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stopping_; });
    if (!pending_) return;
    const char* data = buffers_[pending_index_].get() + kLeadBytes;
    std::size_t size = pending_size_;
    // After a failed write nothing more is written: the output would have a hole.
    bool failed_before = stopped();
    lock.unlock();
    std::size_t done = 0;
    int failure = failed_before ? 0 : write_all(fd_, data, size, done);
    lock.lock();
    if (failure != 0) {
      end_after_failure(data, done, failure);
    } else if (!failed_before) {
      bytes_written_ += size;
      if (layout_.record_bytes == 0) {
        result_.records += pending_records_;
      } else if (bytes_written_ > layout_.header_bytes) {
        result_.records = (bytes_written_ - layout_.header_bytes) / layout_.record_bytes;
      }
      refresh_header();
    }
    pending_ = false;
    changed_.notify_all();
  }
}

}  // namespace quenda_tool
