// SPDX-License-Identifier: MIT
#include "core/library_state.h"
#include "quenda.h"

extern "C" QUENDA_API std::int32_t QUENDA_CALL GetLastADError(void) {
  return quenda::last_error();
}
