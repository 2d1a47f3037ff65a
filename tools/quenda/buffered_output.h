// A file descriptor with a fixed-size output buffer: rows are formatted straight into the
// buffer and written out in large pieces, so the memory used does not grow with the run.
#ifndef QUENDA_TOOL_BUFFERED_OUTPUT_H
#define QUENDA_TOOL_BUFFERED_OUTPUT_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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
    if (kCapacity - used_ < n) flush();
    return buffer_.get() + used_;
  }
  void commit(std::size_t n) { used_ += n; }
  void append(std::string_view text);

  // Writes out what is buffered; throws ToolFailure on a write error.
  void flush();
  // Flushes and closes the file (not standard output); throws ToolFailure on an error.
  void close();

  const std::string& name() const { return name_; }
  unsigned long long bytes_written() const { return written_; }

 private:
  int fd_ = -1;
  bool owns_fd_ = false;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  unsigned long long written_ = 0;
};

}  // namespace quenda_tool

#endif
