# The Settings window's Backups pane over a large library.
if(TARGET vesk_settings)
  vesk_add_bench(vesk_settings_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_backups_pane.cpp LIBS vesk_settings)
endif()
