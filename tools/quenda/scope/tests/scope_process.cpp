// SPDX-License-Identifier: MIT
#include "scope_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "tool_runner.h"

namespace quenda_scope_tests {
namespace {

std::string read_available(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

ScopeProcess::ScopeProcess(const std::vector<std::string>& args, const std::string& sim) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  std::vector<std::string> env = quenda_tool_tests::child_environment(sim);
  std::vector<std::string> argv{QUENDA_TOOL_PATH, "scope"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp = quenda_tool_tests::pointers(argv);
  std::vector<char*> envp = quenda_tool_tests::pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int spawned = posix_spawn(&pid_, QUENDA_TOOL_PATH, &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
  if (spawned != 0) {
    pid_ = -1;
    ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
    return;
  }
  std::string first;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (first.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(out_, &c, 1) != 1) break;
    first += c;
  }
  const std::size_t at = first.find("http://");
  if (at == std::string::npos) {
    ADD_FAILURE() << "quenda scope printed no URL: " << first << read_available(err_);
    return;
  }
  url_ = first.substr(at, first.find_first_of(" \n", at) - at);
  authority_ = url_.substr(7, url_.find('/', 7) - 7);
  port_ = static_cast<unsigned short>(std::stoi(authority_.substr(authority_.rfind(':') + 1)));
  token_ = url_.substr(url_.find("token=") + 6);
}

ScopeProcess::~ScopeProcess() {
  if (pid_ > 0 && status_ < 0) stop();
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

bool ScopeProcess::running() {
  if (pid_ <= 0 || status_ >= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

long ScopeProcess::resident_kib() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

int ScopeProcess::stop(std::string* err) {
  if (running()) {
    kill(pid_, SIGINT);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (running()) {
      ADD_FAILURE() << "quenda scope did not stop within 10 s of SIGINT; killed";
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      status_ = 128 + SIGKILL;
    }
  }
  if (err) *err = read_available(err_);
  return status_;
}

}  // namespace quenda_scope_tests
