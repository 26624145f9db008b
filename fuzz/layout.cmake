# Book pictures are outside input: every decoder path and the preparation behind it.
vesk_add_fuzz(vesk_fuzz_layout_images SOURCES "${CMAKE_CURRENT_LIST_DIR}/layout_images.cpp" LIBS vesk_engine)
