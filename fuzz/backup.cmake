# Backup folders from outside: the manifest, the completion marker and the catalog a restore opens.
if(NOT VESK_BUILD_APP)
  return()
endif()
foreach(target backup_manifest backup_marker backup_catalog)
  vesk_add_fuzz(${target} SOURCES "${CMAKE_CURRENT_LIST_DIR}/${target}.cpp" LIBS vesk_backup vesk_base)
endforeach()
