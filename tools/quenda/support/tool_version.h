// SPDX-License-Identifier: MIT
// The version the tool reports, in --version, the run's metadata and the info output.
#ifndef QUENDA_TOOL_TOOL_VERSION_H
#define QUENDA_TOOL_TOOL_VERSION_H

#include <string>

namespace quenda_tool {

// "quenda 0.1.0": the version of the project the tool was built from.
std::string tool_version_text();

}  // namespace quenda_tool

#endif
