// SPDX-License-Identifier: MIT
#include "tool_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

extern char** environ;

namespace quenda_tool_tests {

std::vector<std::string> child_environment(const std::string& sim) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "QM3816_SIM=", 11) != 0) env.emplace_back(*e);
  }
  if (!sim.empty()) env.push_back("QM3816_SIM=" + sim);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

namespace {

constexpr auto kGiveUpAfter = std::chrono::seconds(60);

// Reads what is there; returns false at end of file.
bool drain(int fd, std::string& into) {
  char chunk[65536];
  ssize_t got = read(fd, chunk, sizeof chunk);
  if (got > 0) {
    into.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  // EIO: a terminal's master once the child has closed the slave.
  return got < 0 && errno == EINTR;
}

}  // namespace

ToolResult run_tool(const ToolRun& run) {
  ToolResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  // A terminal's master side reads like the pipe's read end; its slave is the child's stderr.
  int made = run.stderr_is_terminal ? openpty(&err_pipe[0], &err_pipe[1], nullptr, nullptr, nullptr)
                                    : pipe(err_pipe);
  if (made != 0) {
    ADD_FAILURE() << "stderr: " << std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const bool shared_terminal = run.stderr_is_terminal && run.stdout_is_terminal_too;
  if (run.stdout_closed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else if (!run.stdout_appends_to.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, run.stdout_appends_to.c_str(),
                                     O_WRONLY | O_APPEND | O_CREAT, 0644);
  } else {
    posix_spawn_file_actions_adddup2(&actions, shared_terminal ? err_pipe[1] : out_pipe[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

  std::vector<std::string> argv_strings{QUENDA_TOOL_PATH};
  argv_strings.insert(argv_strings.end(), run.args.begin(), run.args.end());
  std::vector<std::string> env_strings = child_environment(run.sim);
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<char*> envp = pointers(env_strings);
  pid_t pid = -1;
  // The child inherits the limit; this process writes no file while it is lowered.
  rlimit saved_limit{};
  getrlimit(RLIMIT_FSIZE, &saved_limit);
  if (run.file_size_limit > 0) {
    rlimit lowered = saved_limit;
    lowered.rlim_cur = static_cast<rlim_t>(run.file_size_limit);
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  int spawned = posix_spawn(&pid, QUENDA_TOOL_PATH, &actions, nullptr, argv.data(), envp.data());
  if (run.file_size_limit > 0) setrlimit(RLIMIT_FSIZE, &saved_limit);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }

  auto deadline = std::chrono::steady_clock::now() + kGiveUpAfter;
  bool out_open = true, err_open = true, gave_up = false;
  while (out_open || err_open) {
    pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                     {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    poll(fds, 2, 50);
    if (fds[0].revents != 0) out_open = drain(out_pipe[0], result.out);
    if (out_open && run.close_stdout_after > 0 && result.out.size() >= run.close_stdout_after) {
      close(out_pipe[0]);
      out_pipe[0] = -1;
      out_open = false;
    }
    if (fds[1].revents != 0) err_open = drain(err_pipe[0], result.err);
    if (run.watch) run.watch(pid, result.err);
    if (!gave_up && std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the tool did not end within 60 s; killed";
      kill(pid, SIGKILL);
      gave_up = true;
    }
  }
  if (out_pipe[0] >= 0) close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quenda-cli-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  folder_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::size_t ReadCounter::reads() {
  std::ifstream in(trace_, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset_));
  std::vector<char> chunk(1 << 20);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())), in.gcount() > 0) {
    offset_ += static_cast<std::size_t>(in.gcount());
    count_lines(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  return reads_;
}

// Only the start of each line is looked at: a line is one request, its code first.
void ReadCounter::count_lines(const char* text, std::size_t size) {
  static constexpr std::string_view kRead = "0x22201E ok";
  const char* end = text + size;
  while (text < end) {
    const char* newline =
        static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
    const std::size_t length = static_cast<std::size_t>((newline ? newline : end) - text);
    line_start_.append(text, std::min(kRead.size() - line_start_.size(), length));
    if (newline == nullptr) return;
    if (line_start_ == kRead) ++reads_;
    line_start_.clear();
    text = newline + 1;
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

std::vector<std::string> list_folder(const ScratchFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The number after "label " in the summary, or all ones when there is none.
std::vector<std::string> with_args(std::vector<std::string> base,
                                   const std::vector<std::string>& extra) {
  base.insert(base.end(), extra.begin(), extra.end());
  return base;
}

CommandOutput capture_command(const std::string& command) {
  CommandOutput result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.out.append(chunk, got);
  result.status = pclose(pipe);
  return result;
}

std::uint64_t summary_number(const std::string& err, const std::string& label) {
  std::string::size_type at = err.find(label + " ");
  if (at == std::string::npos) return ~0ull;
  const char* digits = err.c_str() + at + label.size() + 1;
  char* end = nullptr;
  unsigned long long value = std::strtoull(digits, &end, 10);
  return end == digits ? ~0ull : value;
}

::testing::AssertionResult tool_stopped_after(const std::string& trace, const std::string& last) {
  const std::vector<std::string> lines = split_lines(trace);
  auto begins_with = [](const std::string& line, const std::string& start) {
    return line.compare(0, start.size(), start) == 0;
  };
  auto after = std::find_if(lines.rbegin(), lines.rend(),
                            [&](const std::string& line) { return begins_with(line, last); });
  if (after == lines.rend())
    return ::testing::AssertionFailure() << "no " << last << " in\n" << trace;
  auto stops = std::count_if(lines.rbegin(), after, [&](const std::string& line) {
    return begins_with(line, "0x222018 ok");
  });
  if (stops == 2) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << stops << " stops after the last " << last
         << ", not 2 (the tool's and the library's own at unload), in\n"
         << trace;
}

}  // namespace quenda_tool_tests
