# The Library window: built and painted, and the sidebar after a change.
if(TARGET vesk_window)
  vesk_add_bench(vesk_window_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_library.cpp LIBS vesk_window)
endif()
