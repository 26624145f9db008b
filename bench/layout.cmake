# Setting a whole novel into its three layouts.
vesk_add_bench(vesk_bench_layout SOURCES "${CMAKE_CURRENT_LIST_DIR}/layout_novel.cpp" LIBS vesk_engine)
