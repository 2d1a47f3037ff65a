// Sanitizer builds only: what the plotting stack does that is not ours to fix. fontconfig and
// libltdl keep caches for the life of the process (never freed), and pango's fontconfig
// start-up thread shares fontconfig's data without the locks ThreadSanitizer can see.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libltdl.so\n";
}
#endif

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\n";
}
#endif
