# Fails unless LIBRARY defines exactly the nine vesk_pack_* functions as dynamic symbols.
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(exported)
foreach(line ${lines})
  # "address type name"; the version node is an absolute symbol (A) and exports nothing.
  if(line MATCHES "^[0-9a-fA-F]* +([A-Za-z]) +([^ @]+)" AND NOT CMAKE_MATCH_1 STREQUAL "A")
    list(APPEND exported "${CMAKE_MATCH_2}")
  endif()
endforeach()
list(SORT exported)
set(expected vesk_pack_open vesk_pack_page_count vesk_pack_page_flags vesk_pack_page_for_position
    vesk_pack_page_position vesk_pack_page_text vesk_pack_page_weight vesk_pack_render_page vesk_pack_reset)
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "libvesk_pack.so exports\n  ${exported}\ninstead of\n  ${expected}")
endif()
