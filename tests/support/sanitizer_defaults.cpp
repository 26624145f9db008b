// Sanitized test programs report the same way however they are started: by ctest, by hand or
// under a debugger.
extern "C" const char* __asan_default_options() { return "detect_leaks=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
// fontconfig keeps its caches until the process ends, and Qt never asks it to let them go.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
