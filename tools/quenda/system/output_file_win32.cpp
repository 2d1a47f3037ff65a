#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "system/output_file.h"

namespace quenda_tool {

int open_output_file(const std::string& path) {
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
}

int standard_output_file() {
  _setmode(1, _O_BINARY);
  return 1;
}

int write_all(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size - done, INT_MAX));
    int n = _write(fd, data + done, chunk);
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int close_output_file(int fd) {
  return _close(fd) == 0 ? 0 : errno;
}

// The console's control events come on a thread of their own (stop_request_win32.cpp): no
// write is interrupted by them.
std::thread start_writer_thread(std::function<void()> body) {
  return std::thread(std::move(body));
}

}  // namespace quenda_tool
