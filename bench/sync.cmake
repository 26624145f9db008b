# Copying packs onto a memory card folder against cp of the same files followed by sync.
if(NOT VESK_BUILD_APP)
  return()
endif()
vesk_add_bench(sync_bench SOURCES "${CMAKE_CURRENT_LIST_DIR}/sync_card_copy.cpp" LIBS vesk_sync)
# The main thread's longest stretch while a USB reader takes 100 books over the session.
vesk_add_bench(sync_session_bench SOURCES "${CMAKE_CURRENT_LIST_DIR}/sync_session_main_thread.cpp"
  LIBS vesk_sync vesk_fake_reader)
