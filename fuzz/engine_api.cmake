# The engine's options text parser.
vesk_add_fuzz(fuzz_engine_options
  SOURCES "${CMAKE_SOURCE_DIR}/engine/api/engine_options_fuzz.cpp"
  LIBS vesk_engine)
