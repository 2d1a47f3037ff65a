// SPDX-License-Identifier: MIT
// A running `quenda scope` on the simulated card, for tests that talk to its server: started
// with the given options, its URL read from its first line, stopped with SIGINT at the end.
#ifndef QUENDA_SCOPE_TESTS_SCOPE_PROCESS_H
#define QUENDA_SCOPE_TESTS_SCOPE_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace quenda_scope_tests {

class ScopeProcess {
 public:
  // Fails the calling test (and leaves url() empty) when the tool prints no URL in 15 s.
  ScopeProcess(const std::vector<std::string>& args, const std::string& sim = "");
  ~ScopeProcess();
  ScopeProcess(const ScopeProcess&) = delete;
  ScopeProcess& operator=(const ScopeProcess&) = delete;

  const std::string& url() const { return url_; }
  const std::string& token() const { return token_; }
  const std::string& authority() const { return authority_; }  // "127.0.0.1:PORT"
  unsigned short port() const { return port_; }
  bool running();
  // Resident memory of the process, in KiB.
  long resident_kib() const;
  // Sends SIGINT and waits (up to 10 s); returns the exit status (128 + signal if killed),
  // and what the tool wrote to stderr.
  int stop(std::string* err = nullptr);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string url_, token_, authority_;
  unsigned short port_ = 0;
  int status_ = -1;
};

}  // namespace quenda_scope_tests

#endif
