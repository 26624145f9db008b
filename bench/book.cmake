# Reading books: a generated novel as HTML and as Markdown, and the corpus's EPUBs when present.
vesk_add_bench(vesk_book_bench SOURCES "${CMAKE_CURRENT_LIST_DIR}/book_reading.cpp" LIBS vesk_engine)
