# Writing a novel-sized pack; parsing the options text.
vesk_add_bench(vesk_engine_api_bench SOURCES "${CMAKE_CURRENT_LIST_DIR}/engine_api_pack_writer.cpp" LIBS vesk_engine)
# How soon a prepare of a long chapter ends once it is asked to stop.
vesk_add_bench(vesk_engine_stop_bench SOURCES "${CMAKE_CURRENT_LIST_DIR}/engine_api_stop.cpp" LIBS vesk_engine)
