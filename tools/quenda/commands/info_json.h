// SPDX-License-Identifier: MIT
// quenda info --json: the same facts as the text, as one JSON object for scripts.
#ifndef QUENDA_TOOL_INFO_JSON_H
#define QUENDA_TOOL_INFO_JSON_H

namespace quenda_tool {

// Prints the object on stdout and returns the exit status: 1 when there is no card, its
// information was not read, or a call failed (each failure is in "errors").
int print_info_json();

}  // namespace quenda_tool

#endif
