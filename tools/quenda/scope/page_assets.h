// SPDX-License-Identifier: MIT
// The page's files, built from scope/page and compiled into the tool: the only files the
// server ever sends.
#ifndef QUENDA_TOOL_SCOPE_PAGE_ASSETS_H
#define QUENDA_TOOL_SCOPE_PAGE_ASSETS_H

#include <cstddef>
#include <string_view>

namespace quenda_tool {

struct PageAsset {
  std::string_view path;  // "/index.html"
  std::string_view content_type;
  const unsigned char* data;
  std::size_t size;
};

// The asset served for a request path ("/" is the index), or nullptr.
const PageAsset* find_page_asset(std::string_view path);

}  // namespace quenda_tool

#endif
