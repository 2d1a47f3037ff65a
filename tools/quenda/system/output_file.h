// The file that the samples go to, as a descriptor written from the output's own thread.
// Bytes are written as they are: on Windows the descriptor is in binary mode, so a CSV has
// the same bytes (LF line ends) and a binary file the same words as on Linux.
#ifndef QUENDA_TOOL_SYSTEM_OUTPUT_FILE_H
#define QUENDA_TOOL_SYSTEM_OUTPUT_FILE_H

#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace quenda_tool {

// Creates or truncates path for writing; -1 with errno set when it cannot.
int open_output_file(const std::string& path);
// Standard output, ready for the samples.
int standard_output_file();
// Writes all of data; 0 or the errno of the failure.
int write_all(int fd, const char* data, std::size_t size);
// 0 or the errno of the failure.
int close_output_file(int fd);
// A thread for the writes that a stop request (SIGINT, Ctrl-C) never interrupts: the request
// goes to the reading thread, which ends the run.
std::thread start_writer_thread(std::function<void()> body);

}  // namespace quenda_tool

#endif
