# The library column on 10,000 books: reset and paint, scrolling, selection and search.
if(TARGET vesk_libraryviews)
  vesk_add_bench(vesk_libraryviews_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/libraryviews_column.cpp LIBS vesk_libraryviews)
endif()
