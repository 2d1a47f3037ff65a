// SPDX-License-Identifier: MIT
// Runs Debian's own python3 (where python3-numpy is installed) on a short program and
// captures what it prints, for tests that load the tool's files the way users do.
#ifndef QUENDA_TOOL_TESTS_PYTHON_RUNNER_H
#define QUENDA_TOOL_TESTS_PYTHON_RUNNER_H

#include <string>

#include "tool_runner.h"

namespace quenda_tool_tests {

// stdout and stderr together in out.
using PythonResult = CommandOutput;

inline PythonResult run_python(const std::string& program) {
  return capture_command("/usr/bin/python3 -c '" + program + "' 2>&1");
}

// The same with environment settings before it ("NAME=value NAME=value").
inline PythonResult run_python_with(const std::string& settings, const std::string& program) {
  return capture_command(settings + " /usr/bin/python3 -c '" + program + "' 2>&1");
}

}  // namespace quenda_tool_tests

#endif
