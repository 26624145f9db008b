# Catalog files from outside (a backup's "library.sqlite"): opened, checked, read as records.
if(TARGET vesk_database)
  vesk_add_fuzz(vesk_database_catalog_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/database_catalog.cpp LIBS vesk_database)
endif()
