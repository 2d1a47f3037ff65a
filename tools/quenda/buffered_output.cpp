#include "buffered_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "error_codes.h"

namespace quenda_tool {

BufferedOutput::BufferedOutput(const std::string& path)
    : name_(path.empty() ? "standard output" : path), buffer_(new char[kCapacity]) {
  if (path.empty()) {
    fd_ = STDOUT_FILENO;
    return;
  }
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) throw ToolFailure("cannot open " + path + ": " + std::strerror(errno));
  owns_fd_ = true;
}

BufferedOutput::~BufferedOutput() {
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

void BufferedOutput::flush() {
  std::size_t done = 0;
  while (done < used_) {
    ssize_t n = write(fd_, buffer_.get() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ToolFailure("cannot write " + name_ + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  written_ += used_;
  used_ = 0;
}

void BufferedOutput::close() {
  flush();
  if (!owns_fd_) return;
  owns_fd_ = false;
  if (::close(fd_) != 0) throw ToolFailure("cannot write " + name_ + ": " + std::strerror(errno));
}

}  // namespace quenda_tool
