// Runs Debian's own python3 (where python3-numpy is installed) on a short program and
// captures what it prints, for tests that load the tool's files the way users do.
#ifndef QUENDA_TOOL_TESTS_PYTHON_RUNNER_H
#define QUENDA_TOOL_TESTS_PYTHON_RUNNER_H

#include <cstdio>
#include <string>

namespace quenda_tool_tests {

struct PythonResult {
  int status = -1;
  std::string out;  // stdout and stderr together
};

inline PythonResult run_python(const std::string& program) {
  PythonResult result;
  std::string command = "/usr/bin/python3 -c '" + program + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.out.append(chunk, got);
  result.status = pclose(pipe);
  return result;
}

}  // namespace quenda_tool_tests

#endif
