# Drawing every page of a novel-sized pack, footer included, as the previews do.
vesk_add_bench(vesk_renderer_bench
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/renderer_pages.cpp" "${CMAKE_SOURCE_DIR}/renderer/sample_edition.cpp"
  LIBS vesk_renderer vesk_engine)
