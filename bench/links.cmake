# Pack transfer over the session against raw writes through the same link.
if(NOT VESK_BUILD_APP)
  return()
endif()
vesk_add_bench(links_bench SOURCES "${CMAKE_CURRENT_LIST_DIR}/links_transfer.cpp" LIBS vesk_links vesk_fake_reader)
