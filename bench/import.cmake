# Importing a thousand small books, preparation excluded.
if(TARGET vesk_import)
  vesk_add_bench(vesk_import_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/import_books.cpp LIBS vesk_import)
endif()
