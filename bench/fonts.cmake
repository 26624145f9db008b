# Building the built-in font set and hyphenators, and hyphenating running text.
vesk_add_bench(vesk_fonts_bench SOURCES "${CMAKE_CURRENT_LIST_DIR}/fonts_hyphenation.cpp" LIBS vesk_engine)
