# Preparation: planning the needed copies and the unneeded packs of a large library, in memory
# and against the catalog, and pages drawn through the one renderer and turned into pictures.
if(TARGET vesk_preparation)
  vesk_add_bench(vesk_preparation_bench
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/preparation_planning.cpp" "${CMAKE_CURRENT_LIST_DIR}/preparation_pages.cpp"
            "${CMAKE_CURRENT_LIST_DIR}/preparation_catalog.cpp"
            "${CMAKE_SOURCE_DIR}/renderer/sample_edition.cpp"
    LIBS vesk_preparation vesk_renderer vesk_engine)
endif()
