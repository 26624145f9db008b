# Every decoder of bytes from a unit in setup mode or from a file: bootloader frames and
# responses, backup archives and their manifests, the carried firmware manifest.
if(NOT VESK_BUILD_APP)
  return()
endif()
foreach(target firmware_frames firmware_backup firmware_manifest)
  vesk_add_fuzz(${target} SOURCES "${CMAKE_CURRENT_LIST_DIR}/${target}.cpp" LIBS vesk_firmware)
endforeach()
