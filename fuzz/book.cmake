# Books are outside input: EPUB archives, HTML documents, style sheets and Markdown.
foreach(kind epub html css markdown)
  vesk_add_fuzz(vesk_fuzz_book_${kind} SOURCES "${CMAKE_CURRENT_LIST_DIR}/book_${kind}.cpp" LIBS vesk_engine)
endforeach()
