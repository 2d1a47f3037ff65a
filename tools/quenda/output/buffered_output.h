// A file descriptor with two fixed-size output buffers and a writer thread: rows are
// formatted straight into one buffer while the other is written out, so a slow write()
// does not hold up the reading of blocks, and the memory used does not grow with the run.
#ifndef QUENDA_TOOL_BUFFERED_OUTPUT_H
#define QUENDA_TOOL_BUFFERED_OUTPUT_H

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quenda_tool {

class BufferedOutput {
 public:
  static constexpr std::size_t kCapacity = 1 << 20;

  // Opens (creates or truncates) path, or takes standard output when path is empty. Throws
  // ToolFailure when the file cannot be opened.
  explicit BufferedOutput(const std::string& path);
  ~BufferedOutput();
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;

  // Room for at least n bytes (n at most kCapacity); write them, then commit what was used.
  char* reserve(std::size_t n) {
    if (kCapacity - used_ < n) hand_off();
    return buffers_[active_].get() + used_;
  }
  void commit(std::size_t n) { used_ += n; }
  void append(std::string_view text);

  // Gives what is buffered to the writer if the writer is idle, so that a slow stream still
  // reaches its reader (a pipe, say) soon; never waits. Throws ToolFailure on a write error.
  void pass_on_if_idle();
  // Writes out everything so far and waits for it; throws ToolFailure on a write error.
  void flush();
  // Flushes and closes the file (not standard output); throws ToolFailure on an error.
  void close();

  const std::string& name() const { return name_; }

 private:
  // Gives the filled buffer to the writer (after the one before it is written) and goes on
  // with the other. Throws ToolFailure when an earlier write failed.
  void hand_off();
  // Hands the active buffer to the writer and fills the other one from now on. Called with
  // lock_ held and no buffer pending.
  void pass_on_active();
  void wait_until_written(std::unique_lock<std::mutex>& lock);
  // Throws the error of a failed write, once.
  void throw_write_error(std::unique_lock<std::mutex>& lock);
  void stop_writer();
  void write_loop();

  int fd_ = -1;
  bool owns_fd_ = false;
  std::string name_;
  std::unique_ptr<char[]> buffers_[2];
  int active_ = 0;        // the buffer being filled (reading thread only)
  std::size_t used_ = 0;  // bytes used in it (reading thread only)

  std::mutex lock_;
  std::condition_variable changed_;
  bool pending_ = false;          // a buffer waits for or is in write(); guarded by lock_
  std::size_t pending_size_ = 0;  // its size; guarded by lock_
  int pending_index_ = 0;         // which one; guarded by lock_
  bool stopping_ = false;         // guarded by lock_
  int error_ = 0;                 // errno of a failed write; guarded by lock_
  bool error_reported_ = false;   // thrown once; guarded by lock_
  std::thread writer_;
};

}  // namespace quenda_tool

#endif
