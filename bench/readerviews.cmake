# A reader's page on a reader holding 2,000 books.
if(TARGET vesk_readerviews)
  vesk_add_bench(vesk_readerviews_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_page.cpp LIBS vesk_readerviews)
endif()
