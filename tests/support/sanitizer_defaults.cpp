// Sanitized test programs report the same way however they are started: by ctest, by hand or
// under a debugger.
extern "C" const char* __asan_default_options() { return "detect_leaks=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
// Leaks that aren't ours: fontconfig keeps its caches until the process ends, and Qt never
// asks it to let them go; OpenSSL's per-thread error state (904 bytes, allocated in
// CRYPTO_zalloc, whose frames end the stack) is freed as its thread exits, which a pool
// thread still exiting at the process's end hasn't done yet.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:CRYPTO_zalloc\n";
}
