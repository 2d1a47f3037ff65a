// SPDX-License-Identifier: MIT
// A file descriptor with two fixed-size output buffers and a writer thread: rows are
// formatted straight into one buffer while the other is written out, so a slow write()
// does not hold up the reading of blocks, and the memory used does not grow with the run.
//
// It keeps the output truthful: an existing file is replaced only once begin() says the run
// goes ahead; every write and the close are checked; a failed write (a full disk, say) cuts
// the file back to its last whole record and nothing more is written; and it counts the
// whole records that reached the file. A reader that closes the pipe ends the output the
// same way, but is not a failure.
#ifndef QUENDA_TOOL_BUFFERED_OUTPUT_H
#define QUENDA_TOOL_BUFFERED_OUTPUT_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quenda_tool {

// How the output is made of records: text lines (each record one line, committed with
// commit_record), or records of a fixed size after a fixed-size header.
struct RecordLayout {
  std::size_t record_bytes = 0;  // 0: text lines
  std::size_t header_bytes = 0;  // fixed layouts: the bytes before the first record
  // Fixed layouts: the header for a given number of records, rewritten in place after each
  // write, so that the file describes what it holds even if the process is killed.
  std::function<std::string(std::uint64_t records)> header;
};

// What reached the output once it is closed (or stopped).
struct OutputResult {
  std::uint64_t records = 0;  // whole records in the file
  int error = 0;              // errno of a failed write, header rewrite or close; 0 if none
  bool reader_gone = false;   // the reader of the pipe closed it
  bool cut_back = false;      // a partial record was cut off after a failed write
};

class BufferedOutput {
 public:
  static constexpr std::size_t kCapacity = 1 << 20;
  // The bytes before what reserve() returns are always the caller's to write for a moment
  // (the buffer's earlier bytes, or room kept before its start), as long as it puts them
  // back before the next call: a block can be read in place with its header word there.
  static constexpr std::size_t kLeadBytes = 16;

  // Opens path without changing it (an existing file stays as it is until begin()), or takes
  // standard output when path is empty. Throws ToolFailure when the file cannot be opened.
  explicit BufferedOutput(const std::string& path, RecordLayout layout = {});
  // An output whose run never began changes no file: one that the constructor created is
  // removed again, an existing one stays as it was.
  ~BufferedOutput();
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;

  // The run goes ahead: an existing file is emptied now, and a fixed layout's header (for
  // no records yet) written at once. Throws ToolFailure.
  void begin();

  // Room for at least n bytes (n at most kCapacity); write them, then commit what was used.
  char* reserve(std::size_t n) {
    if (kCapacity - used_ < n) hand_off();
    return buffers_[active_].get() + kLeadBytes + used_;
  }
  void commit(std::size_t n) { used_ += n; }
  // Commits one whole text record (a line).
  void commit_record(std::size_t n) {
    used_ += n;
    ++records_in_active_;
  }
  // Lines that are not records (a text header), or the bytes of fixed-size records.
  void append(std::string_view text);

  // Gives what is buffered to the writer if the writer is idle, so that a slow stream still
  // reaches its reader (a pipe, say) soon; never waits.
  void pass_on_if_idle();
  // Whether the output is a file on disk (not standard output on a pipe or a terminal, not a
  // device such as /dev/null).
  bool is_file() const;
  // True once a write failed or the reader went away: nothing more reaches the output.
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
  // Writes out everything, rewrites the header, closes the file (not standard output) and
  // returns what reached it. Never throws.
  OutputResult close();

  const std::string& name() const { return name_; }

 private:
  // Gives the filled buffer to the writer (after the one before it is written) and goes on
  // with the other.
  void hand_off();
  // Hands the active buffer to the writer and fills the other one from now on. Called with
  // lock_ held and no buffer pending.
  void pass_on_active();
  void wait_until_written(std::unique_lock<std::mutex>& lock);
  void stop_writer();
  void write_loop();
  // Called by the writer with lock_ held after a write of done of size bytes failed.
  void end_after_failure(const char* data, std::size_t done, int error);
  void refresh_header();

  std::string path_;
  int fd_ = -1;
  bool owns_fd_ = false;
  bool created_ = false;  // the constructor made the file
  bool begun_ = false;
  std::string name_;
  RecordLayout layout_;
  std::int64_t start_offset_ = -1;  // where our bytes start in a seekable file, else -1
  std::unique_ptr<char[]> buffers_[2];
  int active_ = 0;                       // the buffer being filled (reading thread only)
  std::size_t used_ = 0;                 // bytes used in it (reading thread only)
  std::uint64_t records_in_active_ = 0;  // text records in it (reading thread only)
  std::size_t lines_in_active_ = 0;      // text lines in it that are not records (same)
  std::atomic<bool> stopped_{false};

  std::mutex lock_;
  std::condition_variable changed_;
  bool pending_ = false;               // a buffer waits for or is in write(); guarded by lock_
  std::size_t pending_size_ = 0;       // its size; guarded by lock_
  std::uint64_t pending_records_ = 0;  // its text records; guarded by lock_
  std::size_t pending_lines_ = 0;      // its other text lines; guarded by lock_
  int pending_index_ = 0;              // which one; guarded by lock_
  bool stopping_ = false;              // guarded by lock_
  std::uint64_t bytes_written_ = 0;    // guarded by lock_
  OutputResult result_;                // guarded by lock_
  std::thread writer_;
};

}  // namespace quenda_tool

#endif
