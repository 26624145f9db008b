# Backup folders: a first backup against cp -r plus sync, and an unchanged second one.
if(TARGET vesk_backup)
  vesk_add_bench(vesk_backup_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_folder.cpp LIBS vesk_backup)
endif()
