# Backup folders: a first backup against cp -r plus sync (and openssl dgst), an unchanged second
# one, and the check of every file against openssl dgst.
if(TARGET vesk_backup AND TARGET vesk_shell)
  vesk_add_bench(vesk_backup_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_folder.cpp LIBS vesk_backup vesk_shell)
endif()
