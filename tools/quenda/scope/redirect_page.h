// SPDX-License-Identifier: MIT
// The page that --open gives the browser instead of the URL itself: it sends the browser on
// to the URL, so that the token goes into no launched program's command line, which every
// local user sees in the process list. Each platform writes it where only the user can read
// it (browser_launch.cpp, browser_launch_win32.cpp).
#ifndef QUENDA_TOOL_SCOPE_REDIRECT_PAGE_H
#define QUENDA_TOOL_SCOPE_REDIRECT_PAGE_H

#include <string>

namespace quenda_tool {

// The page's text for url (the scope's address with its token: no character that HTML or
// an attribute would need escaped).
std::string redirect_page(const std::string& url);

}  // namespace quenda_tool

#endif
