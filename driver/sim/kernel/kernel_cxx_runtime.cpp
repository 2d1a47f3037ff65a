// SPDX-License-Identifier: MIT
// The one piece of the C++ library that the card's header-only standard types reach out of
// line: std::string_view's range check. The card never asks for a position past the end; if
// it ever did, the kernel stops with a bug check rather than run on with a bad view.
extern "C" __declspec(dllimport) void __stdcall KeBugCheckEx(unsigned long code, unsigned long p1,
                                                             unsigned long p2, unsigned long p3,
                                                             unsigned long p4);

namespace std {

[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) {
  KeBugCheckEx(0xDEADC0DE, 1, 0, 0, 0);
  for (;;) {
  }
}

}  // namespace std
