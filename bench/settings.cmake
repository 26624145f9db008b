# The Settings window's Backups pane over a large library, and the model's reading of the
# chosen backup folder behind it.
if(TARGET vesk_settings)
  vesk_add_bench(vesk_settings_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_backups_pane.cpp LIBS vesk_settings)
  vesk_add_bench(vesk_settings_listing_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_backup_listing.cpp
                 LIBS vesk_settings vesk_backup vesk_shell)
endif()
