/* The little run-time that the card's C++ needs in kernel mode, where there is no C or C++
   library: the floating-point functions it calls (sin through the x87 unit, which every 32-bit
   x86 has; fmod and ldexp exactly) and the pure-virtual trap. */
#include "kernel_host.h"

double sin(double x) {
  double result;
  __asm__("fsin" : "=t"(result) : "0"(x));
  return result;
}

/* The exact remainder, by the x87 unit's partial remainder until it is complete. */
double fmod(double x, double y) {
  double result;
  __asm__("1: fprem\n\tfnstsw %%ax\n\tsahf\n\tjp 1b" : "=t"(result) : "0"(x), "u"(y) : "ax", "cc");
  return result;
}

double ldexp(double x, int exponent) {
  while (exponent > 0) {
    x *= 2.0;
    --exponent;
  }
  while (exponent < 0) {
    x *= 0.5;
    ++exponent;
  }
  return x;
}

void __cxa_pure_virtual(void) {
  KeBugCheckEx(0xDEADC0DE, 0, 0, 0, 0);
}
