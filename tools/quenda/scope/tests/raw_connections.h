// SPDX-License-Identifier: MIT
// Connections to quenda scope's server that a test drives byte by byte, over real sockets:
// one whose requests the test sends one at a time (keep-alive, or left unfinished), and a
// flood of connections that never finish their request headers, re-opened as the server
// closes them.
#ifndef QUENDA_SCOPE_TESTS_RAW_CONNECTIONS_H
#define QUENDA_SCOPE_TESTS_RAW_CONNECTIONS_H

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "page_client.h"

namespace quenda_scope_tests {

class RawConnection {
 public:
  explicit RawConnection(unsigned short port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // False when the server has closed the connection.
  bool send(const std::string& text);
  // The next whole reply (with a Content-Length); nothing when the server closed the
  // connection first or no reply came within timeout.
  std::optional<HttpReply> reply(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Whether the server closed the connection within timeout (all it sent is skipped).
  bool closed_within(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  std::string received_;
};

// count connections to port that each send the start of a request and never its end; a
// thread of its own re-opens each one the server closes, until the flood ends.
class HalfOpenFlood {
 public:
  HalfOpenFlood(unsigned short port, const std::string& authority, int count);
  ~HalfOpenFlood();
  HalfOpenFlood(const HalfOpenFlood&) = delete;
  HalfOpenFlood& operator=(const HalfOpenFlood&) = delete;

  // Connections the server closed and the flood opened again.
  long reopened() const { return reopened_; }

 private:
  int open_one() const;
  void keep_open(std::vector<int> fds);

  unsigned short port_;
  std::string start_of_request_;
  std::atomic<bool> ending_{false};
  std::atomic<long> reopened_{0};
  std::thread thread_;
};

}  // namespace quenda_scope_tests

#endif
