# The book inspector following the selection.
if(TARGET vesk_libraryviews)
  vesk_add_bench(vesk_inspector_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/inspector_selection.cpp LIBS vesk_libraryviews)
endif()
