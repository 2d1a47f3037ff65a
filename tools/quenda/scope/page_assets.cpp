// SPDX-License-Identifier: MIT
#include "scope/page_assets.h"

namespace quenda_tool {

// Generated at build time from the page's files.
extern const PageAsset kPageAssets[];
extern const std::size_t kPageAssetCount;

const PageAsset* find_page_asset(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (std::size_t i = 0; i < kPageAssetCount; ++i) {
    if (kPageAssets[i].path == path) return &kPageAssets[i];
  }
  return nullptr;
}

}  // namespace quenda_tool
