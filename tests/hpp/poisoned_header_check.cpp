// SPDX-License-Identifier: MIT
// The near miss of system_headers_check.cpp: a file that does include one of the poisoned
// headers must not build, or the check above proves nothing.
#include <poll.h>

int main() {
  return 0;
}
