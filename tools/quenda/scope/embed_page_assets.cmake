# SPDX-License-Identifier: MIT
# Writes OUTPUT, a C++ source that holds the page's files as byte arrays. Called with
#   -DOUTPUT=file.cpp -DASSETS="url_path=file|url_path=file|..."
# Content types follow the file's extension.
set(arrays "")
set(entries "")
set(index 0)
string(REPLACE "|" ";" ASSETS "${ASSETS}")
foreach(item IN LISTS ASSETS)
  string(FIND "${item}" "=" eq)
  string(SUBSTRING "${item}" 0 ${eq} url)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${item}" ${from} -1 file)
  get_filename_component(ext "${file}" LAST_EXT)
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  else()
    message(FATAL_ERROR "no content type known for ${file}")
  endif()
  file(READ "${file}" bytes HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char kAsset${index}[] = {\n${bytes}};\n")
  string(APPEND entries "    {\"${url}\", \"${type}\", kAsset${index}, sizeof kAsset${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from the page's files; do not edit.
#include \"scope/page_assets.h\"

namespace quenda_tool {
namespace {
${arrays}}  // namespace

extern const PageAsset kPageAssets[] = {
${entries}};
extern const std::size_t kPageAssetCount = ${index};

}  // namespace quenda_tool
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
