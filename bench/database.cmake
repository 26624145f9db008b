# Opening and migrating a large library catalog.
if(TARGET vesk_database)
  vesk_add_bench(vesk_database_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/database_open.cpp LIBS vesk_database)
endif()
