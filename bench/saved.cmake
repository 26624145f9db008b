# The Saved view and its exports.
if(TARGET vesk_savedviews)
  vesk_add_bench(vesk_saved_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/saved_items.cpp LIBS vesk_savedviews)
endif()
