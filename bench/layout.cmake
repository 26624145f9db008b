# Setting a whole novel into its three layouts, and one prepare as a process of its own for
# the comparison with TeX; a word with no break point against ordinary words of its length; a
# long run of spaces in a line of code against as many letters.
add_executable(vesk_bench_layout_once "${CMAKE_CURRENT_LIST_DIR}/layout_novel_once.cpp")
target_link_libraries(vesk_bench_layout_once PRIVATE vesk_engine)
vesk_add_bench(vesk_bench_layout SOURCES "${CMAKE_CURRENT_LIST_DIR}/layout_novel.cpp"
               "${CMAKE_CURRENT_LIST_DIR}/layout_long_word.cpp"
               "${CMAKE_CURRENT_LIST_DIR}/layout_code_spaces.cpp" LIBS vesk_engine)
target_compile_definitions(vesk_bench_layout PRIVATE VESK_BENCH_ONCE="$<TARGET_FILE:vesk_bench_layout_once>")
add_dependencies(vesk_bench_layout vesk_bench_layout_once)
