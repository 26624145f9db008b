# Words of a book are outside input: hyphenation and the IAST test over arbitrary bytes.
vesk_add_fuzz(vesk_fuzz_hyphenation SOURCES "${CMAKE_CURRENT_LIST_DIR}/hyphenation_words.cpp" LIBS vesk_engine)
