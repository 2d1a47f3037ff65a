// SPDX-License-Identifier: MIT
// The tool's parts that bring libraries of their own (the plot's drawing, the formats that a
// library writes) are modules that it loads only when a run asks for them, so that no other
// run's start loads those libraries. A module is found beside the program (the build tree)
// or in the library folder of the tool's prefix (an install).
#ifndef QUENDA_TOOL_MODULE_LOADER_H
#define QUENDA_TOOL_MODULE_LOADER_H

#include <string>

namespace quenda_tool {

// The address of the C-linkage symbol entry in the module named file (beside the program) or
// installed (relative to the program's folder), whichever loads first and has it. The module
// stays loaded. Throws ToolFailure "the WHAT's module cannot be loaded:" with each reason.
void* load_module_entry(const std::string& file, const std::string& installed, const char* entry,
                        const std::string& what);

// The path of the program named file beside this program, or installed (relative to this
// program's folder), whichever exists and may be run; empty when neither does.
std::string program_beside(const std::string& file, const std::string& installed);

}  // namespace quenda_tool

#endif
