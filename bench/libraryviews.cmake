# The library column on 10,000 books: reset and paint, scrolling, selection and search; and the
# cover cache's fetches.
if(TARGET vesk_libraryviews)
  vesk_add_bench(vesk_libraryviews_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/libraryviews_column.cpp LIBS vesk_libraryviews)
  vesk_add_bench(vesk_covers_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/libraryviews_covers.cpp ${CMAKE_SOURCE_DIR}/renderer/sample_edition.cpp
    LIBS vesk_preparation vesk_engine vesk_renderer vesk_test_epub)
endif()
