include(GoogleTest)

# One test program per folder: every *_test.cpp beside the code it tests.
#   vesk_add_tests(<name> LIBS <targets...> [SOURCES <extra sources>])
function(vesk_add_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  if(VESK_NO_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  if(NOT tests AND NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${tests} ${ARG_SOURCES})
  if(VESK_SANITIZE)
    target_sources(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/sanitizer_defaults.cpp")
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vesk_test_paths GTest::gmock GTest::gtest_main)
  # Discovery flattens properties into one list, so only one variable survives it; TZ and
  # LANG come from scripts/test.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

#   vesk_add_bench(<name> SOURCES <files...> LIBS <targets...>)
function(vesk_add_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE VESK_SHARED_DIR="${VESK_SHARED_DIR}")
endfunction()

#   vesk_add_fuzz(<name> LIBS <targets...>)
# Builds fuzz/<name>.cpp as fuzz_<name> and a test that runs it once over the seed
# inputs fuzz_seeds writes for it (a regression run: no mutation, no time budget). Without
# libFuzzer the target is linked with a driver that only replays.
function(vesk_add_fuzz name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(fuzz_${name} "${CMAKE_SOURCE_DIR}/fuzz/${name}.cpp" "${CMAKE_SOURCE_DIR}/tests/support/sanitizer_defaults.cpp")
  if(VESK_LIBFUZZER)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(fuzz_${name} PRIVATE "${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp")
  endif()
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
  add_dependencies(fuzz_targets fuzz_${name})
  add_test(NAME fuzz_${name} COMMAND fuzz_${name} -runs=0 "${VESK_FUZZ_SEEDS}/${name}")
  set_tests_properties(fuzz_${name} PROPERTIES FIXTURES_REQUIRED fuzz_seeds LABELS fuzz)
endfunction()
