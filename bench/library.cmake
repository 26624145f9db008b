# Reading the library snapshot and assembling every view model.
if(TARGET vesk_sync)
  vesk_add_bench(vesk_library_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_assembly.cpp LIBS vesk_sync)
endif()
