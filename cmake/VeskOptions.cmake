# Compiler flags shared by every target.
add_compile_options(-Wall -Wextra)
# GCC 12 at -O3 warns of overlapping copies in std::string's own concatenation, of writes past
# the end in std::vector's own inserts, of reads of exabytes comparing two byte vectors and of
# copies past the end of std::string's own buffer, where none can happen.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
endif()
# Sources compiled together in one unit look like headers to GCC, which then warns of types of
# one file's anonymous namespace in another's coroutine frames: meaningless within a unit.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()
if(VESK_WERROR)
  add_compile_options(-Werror)
endif()
# Fuzzing needs clang's libFuzzer; with another compiler the targets only replay their seeds.
set(VESK_LIBFUZZER OFF)
if(VESK_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(VESK_LIBFUZZER ON)
endif()
if(VESK_BUILD_FUZZ)
  # Fuzzing finds only what the sanitizers report, so a fuzz build is a sanitized one.
  # Fuzzing is guided by coverage of everything; replaying the seeds needs none.
  set(VESK_SANITIZE ON)
  if(VESK_FUZZ_COVERAGE AND VESK_LIBFUZZER)
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()
if(VESK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # GCC 12's object-size checks misfire on sanitizer-instrumented standard containers.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-stringop-overflow -Wno-array-bounds -Wno-maybe-uninitialized)
  endif()
  # clang 14 can't emit the function check's prologue data in split coroutines.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fno-sanitize=function)
  endif()
  add_link_options(-fsanitize=address,undefined)
  # Lets a test run lighter, or strand a coroutine on purpose, where every step costs more.
  add_compile_definitions(VESK_SANITIZED)
endif()
