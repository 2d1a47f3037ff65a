// SPDX-License-Identifier: MIT
#include "scope/redirect_page.h"

namespace quenda_tool {

std::string redirect_page(const std::string& url) {
  return "<!doctype html><meta charset=utf-8><meta http-equiv=refresh content=\"0;url=" + url +
         "\"><title>quenda scope</title><a href=\"" + url + "\">quenda scope</a>\n";
}

}  // namespace quenda_tool
