// SPDX-License-Identifier: MIT
// The few operating-system services the tool needs beyond standard C++, in one place so that
// each platform gives its own version of them: terminals, signals, and the file operations
// that keep an output file truthful (cut back, replace), the writer thread, the reader's CPU
// time, scheduling and the library file. platform_posix.cpp and platform_win32.cpp. On
// Windows every descriptor is in binary mode: the files hold the same bytes as on Linux.
#ifndef QUENDA_TOOL_PLATFORM_H
#define QUENDA_TOOL_PLATFORM_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quenda_tool {

// A write to a pipe whose reader went away, or past a file-size limit, fails with an error
// code instead of ending the process, so that the tool can stop the card and say what
// reached the file.
void report_write_failures_as_errors();

// Opens the null device on each of descriptors 0, 1 and 2 that is closed, so that no file or
// socket opened later takes its number (samples would go into it); call it first. Remembers
// which were closed: standard_output_was_closed() says so for 1.
void keep_standard_descriptors_open();
bool standard_output_was_closed();

bool is_terminal(int fd);
// Whether the two descriptors are the same terminal (samples and progress would mix there).
bool same_terminal(int fd_a, int fd_b);

// The error code of a write to a pipe or socket whose reader went away.
bool is_reader_gone(int error);

// Opens path for writing without changing it: created (empty) when missing, an existing file
// kept as it is until empty_file. Returns the descriptor, or -1 with errno.
int open_for_replacing(const std::string& path, bool& created);
// Empties the file opened by open_for_replacing, once the run is sure to go ahead.
bool empty_file(int fd);
// Cuts the file back to size bytes.
bool cut_file(int fd, std::uint64_t size);
// Where the next write to fd lands (the end of a file opened to append), or -1 when fd is
// not a regular file (a pipe, a terminal).
std::int64_t file_offset(int fd);
bool remove_file(const std::string& path);
// Replaces to with from in one step (both in one folder).
bool replace_file(const std::string& from, const std::string& to);
// A new empty file beside path ("path.XXXXXX"), for a result that replaces path only once it
// is complete. Returns its name, or "" with errno.
std::string create_file_beside(const std::string& path);
// Writes all of data at offset without moving the file offset; returns 0 or the errno.
int write_at(int fd, const void* data, std::size_t size, std::uint64_t offset);
// Writes all of data; returns 0 or the errno, and in done what reached the file.
int write_all(int fd, const char* data, std::size_t size, std::size_t& done);
// Closes fd; returns 0 or the errno.
int close_file(int fd);
// The calendar fields in UTC of a time in seconds since 1970; false when it has none.
bool utc_calendar(std::int64_t seconds, std::tm& parts);
// The size of the file at path, or -1.
std::int64_t file_size(const std::string& path);

// A thread for the output's writes that a stop request (SIGINT, Ctrl-C) never interrupts:
// the request goes to the reading thread, which ends the run.
std::thread start_writer_thread(std::function<void()> body);

// Runs a program (found on PATH) with these arguments, this process's environment and the
// extra settings NAME=VALUE, and waits for it. Its exit status, 128 + the signal that ended
// it, or -1 with errno when it could not be started.
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& settings);

// Replaces this process with the program at path, given argv (its name first) and this
// process's environment. Returns only when it cannot: -1 with errno (always on Windows).
int replace_process(const std::string& path, const std::vector<std::string>& argv);

// User and system time of the calling thread in seconds; 0 when the system cannot tell.
double this_thread_cpu_seconds();

// Raises this thread and the threads started after it (the output writer, and the library's
// and the card's threads at the start) to real-time scheduling, so that other work does not
// keep the reader away from the card's ring for longer than the ring lasts. Where that is
// not permitted, says so on stderr and the run goes on with normal scheduling.
void ask_for_realtime_scheduling();

// The library file the tool runs over, where the system can name it (Windows, where the real
// QUENDA.dll and the one with the simulated card share the file name and their version
// resources tell them apart); nothing on Linux, whose libquenda.so has one build.
struct LibraryFile {
  std::string path;
  std::string description;  // the version resource's file description, or empty
};
std::optional<LibraryFile> loaded_library_file();

}  // namespace quenda_tool

#endif
