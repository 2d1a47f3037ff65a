// SPDX-License-Identifier: MIT
// Compiled with a folder of system headers that stop the compiler (poisoned/) ahead of the
// system's own: the public C++ headers must build without any of them.
#include "quenda.hpp"
#include "quenda_bytes.hpp"
#include "quenda_errors.hpp"
#include "quenda_notify.hpp"

int main() {
  return quenda::describe_error_code(ERR_NONE).empty() ? 1 : 0;
}
