# Every decoder of reader bytes: frames, replies, the state log and TXT records.
if(NOT VESK_BUILD_APP)
  return()
endif()
foreach(target links_frames links_replies links_state_log links_txt)
  vesk_add_fuzz(${target} SOURCES "${CMAKE_CURRENT_LIST_DIR}/${target}.cpp" LIBS vesk_links)
endforeach()
