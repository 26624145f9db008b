# Fails unless the shared engine's defined dynamic symbols are exactly the eight flat functions.
#   cmake -DNM=<nm> -DLIBRARY=<libvesk_engine.so> -P check_exports.cmake
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}" OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" name)
  list(APPEND found "${name}")
endforeach()
list(SORT found)
set(expected vesk_engine_build_id vesk_engine_compile vesk_engine_cover vesk_engine_font_set
    vesk_engine_result_data vesk_engine_result_len vesk_engine_set_progress vesk_engine_version)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "libvesk_engine.so exports\n  ${found}\ninstead of\n  ${expected}")
endif()
