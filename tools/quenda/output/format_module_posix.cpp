// SPDX-License-Identifier: MIT
#include "output/format_module.h"
#include "support/module_loader.h"

namespace quenda_tool {

const FormatModuleEntries& format_module() {
  static const FormatModuleEntries* entries = nullptr;
  if (entries == nullptr) {
    auto entry = reinterpret_cast<QuendaFormatsEntry>(
        load_module_entry(QUENDA_FORMATS_MODULE, QUENDA_FORMATS_MODULE_INSTALLED,
                          QUENDA_FORMATS_NAME(QUENDA_FORMATS_ENTRY), "format"));
    entries = entry();
  }
  return *entries;
}

}  // namespace quenda_tool
