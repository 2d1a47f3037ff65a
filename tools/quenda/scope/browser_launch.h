// Opens a URL in the desktop's browser with xdg-open, without a shell.
#ifndef QUENDA_TOOL_SCOPE_BROWSER_LAUNCH_H
#define QUENDA_TOOL_SCOPE_BROWSER_LAUNCH_H

#include <string>

namespace quenda_tool {

// Returns false (and says why on stderr) when xdg-open could not be started.
bool open_in_browser(const std::string& url);

}  // namespace quenda_tool

#endif
