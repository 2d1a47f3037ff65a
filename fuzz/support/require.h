// SPDX-License-Identifier: MIT
// The harness's invariant check: a violation prints what broke and aborts, which the fuzzer
// reports as a crash with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace quenda::fuzz {

[[noreturn]] inline void violated(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz invariant violated at %s:%d: %s\n", file, line, what);
  std::abort();
}

}  // namespace quenda::fuzz

#define FUZZ_REQUIRE(condition) \
  ((condition) ? (void)0 : ::quenda::fuzz::violated(#condition, __FILE__, __LINE__))
