// SPDX-License-Identifier: MIT
#include "raw_connections.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quenda_scope_tests {
namespace {

using Clock = std::chrono::steady_clock;

int connect_to(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const std::string& text) {
  for (std::size_t sent = 0; sent < text.size();) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads what is there within the time left; 0 at the end of the stream, -1 at none in time.
ssize_t read_some(int fd, std::string& into, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) return -1;
  char chunk[4096];
  const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
  if (n > 0) into.append(chunk, static_cast<std::size_t>(n));
  return n < 0 ? 0 : n;  // a reset ends the stream too
}

}  // namespace

RawConnection::RawConnection(unsigned short port) : fd_(connect_to(port)) {
  if (fd_ < 0) ADD_FAILURE() << "cannot connect to port " << port;
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(const std::string& text) {
  return fd_ >= 0 && send_all(fd_, text);
}

std::optional<HttpReply> RawConnection::reply(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (fd_ >= 0) {
    const std::size_t head_end = received_.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const std::string head = received_.substr(0, head_end);
      const std::size_t length_at = head.find("Content-Length: ");
      const std::size_t length = length_at == std::string::npos
                                     ? 0
                                     : std::strtoul(head.c_str() + length_at + 16, nullptr, 10);
      if (received_.size() >= head_end + 4 + length) {
        HttpReply reply{static_cast<unsigned>(std::strtoul(head.c_str() + 9, nullptr, 10)),
                        received_.substr(head_end + 4, length)};
        received_.erase(0, head_end + 4 + length);
        return reply;
      }
    }
    if (read_some(fd_, received_, deadline) <= 0) return std::nullopt;
  }
  return std::nullopt;
}

bool RawConnection::closed_within(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const ssize_t n = read_some(fd_, received_, deadline);
    if (n == 0) return true;
    if (n < 0) return false;
  }
}

HalfOpenFlood::HalfOpenFlood(unsigned short port, const std::string& authority, int count)
    : port_(port), start_of_request_("GET / HTTP/1.1\r\nHost: " + authority + "\r\nX-Never: ") {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    const int fd = open_one();
    if (fd < 0) {
      ADD_FAILURE() << "cannot open half-open connection " << i;
      break;
    }
    fds.push_back(fd);
  }
  thread_ = std::thread([this, fds] { keep_open(fds); });
}

HalfOpenFlood::~HalfOpenFlood() {
  ending_ = true;
  thread_.join();
}

int HalfOpenFlood::open_one() const {
  const int fd = connect_to(port_);
  if (fd >= 0 && !send_all(fd, start_of_request_)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Polls the connections; those the server closed are opened again, a round of them at most
// every 20 ms (a client that retries, not a tight loop). Bounded: it ends with the flood, or
// after a minute.
void HalfOpenFlood::keep_open(std::vector<int> fds) {
  const auto limit = Clock::now() + std::chrono::minutes(1);
  while (!ending_ && Clock::now() < limit) {
    for (int& fd : fds) {
      if (fd < 0) fd = open_one();  // refused or failed before: again
    }
    std::vector<pollfd> polled;
    for (int fd : fds) polled.push_back({fd, POLLIN, 0});
    if (::poll(polled.data(), polled.size(), 50) <= 0) continue;
    const long before = reopened_;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].revents == 0) continue;
      char skipped[512];
      if (::recv(fds[i], skipped, sizeof skipped, MSG_DONTWAIT) > 0) continue;  // a reply
      ::close(fds[i]);
      fds[i] = open_one();  // poll skips it while it is -1
      ++reopened_;
    }
    if (reopened_ != before) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace quenda_scope_tests
