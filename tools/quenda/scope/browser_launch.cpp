// SPDX-License-Identifier: MIT
#include "scope/browser_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "scope/redirect_page.h"

extern char** environ;

namespace quenda_tool {
namespace {

// A page that sends the browser on to url, in a folder of its own that only this user may
// enter (0700), readable only by this user (0600): the token goes neither into xdg-open's
// command line, which every local user sees in the process list, nor to anyone else.
// Returns the page's path, or "" with errno.
std::string write_redirect_page(const std::string& url) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = std::string(runtime && *runtime ? runtime : "/tmp") + "/quenda-scope-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return "";
  const std::string path = folder + "/open.html";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "";
  const std::string page = redirect_page(url);
  const bool written = write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
  close(fd);
  return written ? path : "";
}

}  // namespace

bool open_in_browser(const std::string& url) {
  const std::string page = write_redirect_page(url);
  if (page.empty()) {
    std::fprintf(stderr,
                 "quenda: --open: cannot write the page that opens the URL: %s; open "
                 "the URL by hand\n",
                 std::strerror(errno));
    return false;
  }
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(page.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The browser's chatter stays off the tool's output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int failed = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    std::fprintf(stderr, "quenda: --open: cannot start xdg-open: %s; open the URL by hand\n",
                 std::strerror(failed));
    return false;
  }
  // Reaped on a thread of its own: xdg-open may wait for the browser, the tool does not.
  std::thread([child] {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace quenda_tool
