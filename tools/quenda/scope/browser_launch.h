// SPDX-License-Identifier: MIT
// Opens a URL in the desktop's default browser, without a shell: xdg-open on Linux
// (browser_launch.cpp), ShellExecute on Windows (browser_launch_win32.cpp).
#ifndef QUENDA_TOOL_SCOPE_BROWSER_LAUNCH_H
#define QUENDA_TOOL_SCOPE_BROWSER_LAUNCH_H

#include <string>

namespace quenda_tool {

// Returns false (and says why on stderr) when the browser could not be started.
bool open_in_browser(const std::string& url);

}  // namespace quenda_tool

#endif
