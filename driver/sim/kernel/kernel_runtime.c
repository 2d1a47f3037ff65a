// SPDX-License-Identifier: MIT
/* The little run-time that the card's C++ needs in kernel mode, where there is no C or C++
   library: the few floating-point functions it calls (sin and cos through the x87 unit, which
   every x86 has; the others exactly, in plain C) and the pure-virtual trap. Which of them the
   compiler calls rather than inlines depends on the build type: -O0 and -Os call floor and
   ceill, -O2 none of them. */
#include "kernel_host.h"

double sin(double x) {
  double result;
  __asm__("fsin" : "=t"(result) : "0"(x));
  return result;
}

double cos(double x) {
  double result;
  __asm__("fcos" : "=t"(result) : "0"(x));
  return result;
}

double fabs(double x) {
  return x < 0 ? -x : x;
}

/* Whole numbers from 2^52 on, and NaN, are their own floor. */
double floor(double x) {
  long long whole;
  if (!(x > -4503599627370496.0 && x < 4503599627370496.0)) return x;
  whole = (long long)x;
  if ((double)whole > x) --whole;
  return (double)whole;
}

double ceil(double x) {
  return -floor(-x);
}

long double floorl(long double x) {
  long long whole;
  if (!(x > -9223372036854775807.0L && x < 9223372036854775807.0L)) return x;
  whole = (long long)x;
  if ((long double)whole > x) --whole;
  return (long double)whole;
}

long double ceill(long double x) {
  return -floorl(-x);
}

/* The exact remainder, by the x87 unit's partial remainder until it is complete. */
double fmod(double x, double y) {
  double result;
  __asm__("1: fprem\n\tfnstsw %%ax\n\tsahf\n\tjp 1b" : "=t"(result) : "0"(x), "u"(y) : "ax", "cc");
  return result;
}

void __cxa_pure_virtual(void) {
  KeBugCheckEx(0xDEADC0DE, 0, 0, 0, 0);
}
