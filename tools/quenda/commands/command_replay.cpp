// SPDX-License-Identifier: MIT
// quenda replay FILE: a recording of a device's traffic (QUENDA_RECORD=FILE) as the request
// trace's lines; quenda replay FILE --check PROGRAM [ARG...]: runs PROGRAM against the
// recording (QUENDA_DEVICE=replay:FILE) and says whether it made the recorded requests.
// The recording is read with the library's own reader of its format.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/exit_status.h"
#include "support/platform.h"
#include "transport/recording/recording_format.h"

namespace quenda_tool {
namespace {

using quenda::transport::recording::Record;

constexpr std::uint32_t kErrorFetch = 0x222048;

bool read_recording(const std::string& path, std::vector<Record>& records) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(path + ": cannot be read (" + std::strerror(errno) + ")");
  std::stringstream text;
  text << file.rdbuf();
  std::string error;
  if (!quenda::transport::recording::parse_recording(text.str(), records, error)) {
    throw std::runtime_error(path + ": " + error);
  }
  return true;
}

// The trace line of a record: without its time; a refusal with the code that the error
// fetch after it answered.
std::string trace_line(const std::vector<Record>& records, std::size_t i) {
  const Record& record = records[i];
  std::string line = quenda::transport::recording::format_record(record);
  line.erase(0, line.find(' ') + 1);
  if (record.kind != Record::Kind::request || record.accepted) return line;
  std::string code = "?";
  for (std::size_t j = i + 1; j < records.size(); ++j) {
    if (records[j].kind != Record::Kind::request) continue;
    if (records[j].code == kErrorFetch && records[j].accepted && records[j].got.size() >= 4) {
      const auto& got = records[j].got;
      code = std::to_string(std::uint32_t{got[0]} | std::uint32_t{got[1]} << 8 |
                            std::uint32_t{got[2]} << 16 | std::uint32_t{got[3]} << 24);
    }
    break;
  }
  line.replace(line.find(" refused "), 9, " refused=" + code + " ");
  return line;
}

int print_recording(const std::string& path) {
  std::vector<Record> records;
  read_recording(path, records);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].kind == Record::Kind::notify) continue;  // not a request: no trace line
    std::printf("%s\n", trace_line(records, i).c_str());
  }
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? kExitOk : kExitFailure;
}

int check_program(const std::string& path, const std::vector<std::string>& program) {
  std::vector<Record> records;
  read_recording(path, records);  // a recording that does not read is said before the run
  const std::string report = create_file_beside(path + ".check");
  if (report.empty()) throw std::runtime_error("no report file can be made beside " + path);
  const int status =
      run_program(program, {"QUENDA_DEVICE=replay:" + path, "QUENDA_REPLAY_REPORT=" + report});
  const int start_error = errno;
  std::ifstream file(report);
  std::stringstream said;
  said << file.rdbuf();
  file.close();
  remove_file(report);
  if (status < 0) {
    throw std::runtime_error(program[0] + " could not be started (" + std::strerror(start_error) +
                             ")");
  }
  if (!said.str().empty()) {
    std::printf("%s did not follow the recording %s:\n%s", program[0].c_str(), path.c_str(),
                said.str().c_str());
    return kExitFailure;
  }
  std::printf("%s followed the recording %s: every request as recorded (its exit status %d)\n",
              program[0].c_str(), path.c_str(), status);
  return status == 0 ? kExitOk : kExitFailure;
}

}  // namespace

void add_replay_command(CLI::App& app, CommandRunner& runner) {
  auto* replay =
      app.add_subcommand("replay",
                         "Print a recording (QUENDA_RECORD=FILE) as trace lines, or run a program "
                         "against it: quenda replay FILE --check PROGRAM [ARG...]");
  auto path = std::make_shared<std::string>();
  auto check = std::make_shared<bool>(false);
  replay->add_option("file", *path, "The recording")->required();
  replay->add_flag("--check", *check,
                   "Run the program that follows (with its arguments) with "
                   "QUENDA_DEVICE=replay:FILE and say whether it made the recorded requests");
  // Everything after the program's name is the program's.
  replay->prefix_command();
  replay->callback([&runner, replay, path, check] {
    std::vector<std::string> program = replay->remaining();
    if (*check && program.empty()) throw UsageError("--check: name the program to run");
    if (!*check && !program.empty()) {
      throw UsageError("unexpected " + program.front() + ": a program is run with --check");
    }
    runner = [path, program] {
      return program.empty() ? print_recording(*path) : check_program(*path, program);
    };
  });
}

}  // namespace quenda_tool
