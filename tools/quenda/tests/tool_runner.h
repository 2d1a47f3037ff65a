// SPDX-License-Identifier: MIT
// Runs the quenda tool as a child process with a chosen simulated card and captures what it
// prints and how it ends.
#ifndef QUENDA_TOOL_TESTS_TOOL_RUNNER_H
#define QUENDA_TOOL_TESTS_TOOL_RUNNER_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quenda_tool_tests {

struct ToolResult {
  int exit_status = -1;  // the exit code, or 128 + signal when the tool was killed
  std::string out;
  std::string err;
};

struct ToolRun {
  std::vector<std::string> args;  // after the program name
  std::string sim;                // QM3816_SIM for the child ("" leaves it unset)
  // Called with the child's pid and what it has written to stderr so far, whenever stderr
  // grows and at least every 50 ms; a sending of a signal to the child goes here.
  std::function<void(pid_t, const std::string& err)> watch;
  // Give the child a terminal as its stderr (a pseudo-terminal), as a person running it has.
  bool stderr_is_terminal = false;
  // Give it that same terminal as its stdout too (out then stays empty: all is in err).
  bool stdout_is_terminal_too = false;
  // A limit on the size of the files the child writes (RLIMIT_FSIZE, 0: none): a write past
  // it fails with EFBIG, as a full disk fails with ENOSPC, at a size the test chooses.
  std::uint64_t file_size_limit = 0;
  // Append the child's stdout to this file (as ">>" does) instead of capturing it.
  std::string stdout_appends_to{};
  // Start the child with its stdout closed (as ">&-" does).
  bool stdout_closed = false;
  // Close the reading end of the child's stdout once this many bytes came (0: never), as a
  // reader such as head does.
  std::size_t close_stdout_after = 0;
};

// The test's own environment with QM3816_SIM set to sim ("" leaves it out), for a child.
std::vector<std::string> child_environment(const std::string& sim);
// The strings' pointers and a null after them, as posix_spawn takes argv and envp.
std::vector<char*> pointers(std::vector<std::string>& strings);

// Runs the tool to its end; gives up (kills it and fails the calling test) after 60 s.
ToolResult run_tool(const ToolRun& run);

// A fresh, empty folder for the files of one test, removed by the destructor.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string path(const std::string& name) const { return folder_ + "/" + name; }
  const std::string& path() const { return folder_; }

 private:
  std::string folder_;
};

// The block reads in the card's trace (QM3816_SIM's trace=), counted as the trace grows:
// each look reads only what was added since the last one. A fast run's trace grows by over a
// hundred MB (every block in hex), and reading it whole at every look would take the CPU
// that the tool's reader needs.
class ReadCounter {
 public:
  explicit ReadCounter(std::string trace) : trace_(std::move(trace)) {}
  std::size_t reads();

 private:
  void count_lines(const char* text, std::size_t size);
  std::string trace_;
  std::size_t offset_ = 0, reads_ = 0;
  std::string line_start_;  // the start of the line not yet ended, as far as it is needed
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);
// The names in the folder, sorted.
std::vector<std::string> list_folder(const ScratchFolder& folder);

std::vector<std::string> split_lines(const std::string& text);

// base followed by extra: a command's common arguments and those of one case.
std::vector<std::string> with_args(std::vector<std::string> base,
                                   const std::vector<std::string>& extra);

struct CommandOutput {
  int status = -1;  // the wait status; -1 when the command could not be started
  std::string out;
};

// Runs command with the shell (popen) and captures its standard output.
CommandOutput capture_command(const std::string& command);

// The number after "label " in the tool's summary ("read 5, lost 25"), or all ones when
// there is none.
std::uint64_t summary_number(const std::string& err, const std::string& label);

// Whether a trace (QM3816_SIM's trace=) shows the tool's own StopIntr after the last request
// that begins with last ("0x22201E ok", a read, say). The library stops the card itself when
// it is unloaded, so one stop after that request is the library's; the tool's makes two.
::testing::AssertionResult tool_stopped_after(const std::string& trace, const std::string& last);

}  // namespace quenda_tool_tests

#endif
