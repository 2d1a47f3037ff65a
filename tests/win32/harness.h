// SPDX-License-Identifier: MIT
/* The small test harness of the programs that run under Wine, for C and C++. Each EXPECT
   counts one check and prints a failed one with its file and line; quenda_report() prints
   "<program>: N passed, M failed" and gives the program's exit code. */
#ifndef QUENDA_TEST_HARNESS_H
#define QUENDA_TEST_HARNESS_H

#include <math.h>
#include <stdio.h>

static int quenda_passed;
static int quenda_failed;

static inline int quenda_count(int ok) {
  if (ok) {
    ++quenda_passed;
  } else {
    ++quenda_failed;
  }
  fflush(stdout);
  return ok;
}

static inline int quenda_check(int ok, const char* what, const char* file, int line) {
  if (!ok) printf("%s:%d: FAILED: %s\n", file, line, what);
  return quenda_count(ok);
}

static inline int quenda_check_int(long long actual, long long expected, const char* what,
                                   const char* file, int line) {
  int ok = actual == expected;
  if (!ok) {
    printf("%s:%d: FAILED: %s is %lld, expected %lld\n", file, line, what, actual, expected);
  }
  return quenda_count(ok);
}

static inline int quenda_check_near(double actual, double expected, double relative,
                                    const char* what, const char* file, int line) {
  int ok = fabs(actual - expected) <= relative * fabs(expected);
  if (!ok) {
    printf("%s:%d: FAILED: %s is %.10g, expected %.10g\n", file, line, what, actual, expected);
  }
  return quenda_count(ok);
}

#define EXPECT(condition) quenda_check((condition) != 0, #condition, __FILE__, __LINE__)
#define EXPECT_INT(actual, expected) \
  quenda_check_int((long long)(actual), (long long)(expected), #actual, __FILE__, __LINE__)
#define EXPECT_NEAR(actual, expected, relative) \
  quenda_check_near((actual), (expected), (relative), #actual, __FILE__, __LINE__)

static inline int quenda_report(const char* program) {
  printf("%s: %d passed, %d failed\n", program, quenda_passed, quenda_failed);
  fflush(stdout);
  return quenda_failed == 0 && quenda_passed > 0 ? 0 : 1;
}

#endif
