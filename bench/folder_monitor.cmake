# Sweeping a monitored folder of a thousand books that didn't change, and listing it.
if(TARGET vesk_import)
  vesk_add_bench(vesk_folder_monitor_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_monitor_sweep.cpp LIBS vesk_import)
endif()
