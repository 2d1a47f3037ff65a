// SPDX-License-Identifier: MIT
// Sanitizer builds only: what the plotting stack does that is not ours to fix. fontconfig and
// libltdl keep caches for the life of the process (never freed), and pango's fontconfig
// start-up thread shares fontconfig's and glib's data without synchronisation that
// ThreadSanitizer can see.

// The runtime finds these by name, so they must be exported despite hidden visibility.
#define QUENDA_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used))

#if defined(__SANITIZE_ADDRESS__)
QUENDA_SANITIZER_HOOK const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libltdl.so\n";
}
#endif

#if defined(__SANITIZE_THREAD__)
QUENDA_SANITIZER_HOOK const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\n"
         "race:libglib-2.0.so\n";
}
#endif
