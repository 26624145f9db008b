# Pack open and the drawing of every page: packs come from disk, memory cards and peers.
vesk_add_fuzz(fuzz_renderer_pack SOURCES "${CMAKE_CURRENT_LIST_DIR}/renderer_pack.cpp" LIBS vesk_renderer)
