# The Reading Appearance window: a size-tile click to the new page on screen.
if(TARGET vesk_appearance)
  vesk_add_bench(vesk_appearance_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/appearance_redraw.cpp LIBS vesk_appearance)
endif()
