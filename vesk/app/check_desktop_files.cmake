# Runs the desktop's own checkers over the desktop entry and the software-centre record; skipped
# where they aren't installed.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(APPSTREAMCLI appstreamcli)
if(NOT DESKTOP_FILE_VALIDATE OR NOT APPSTREAMCLI)
  message("skipped: desktop-file-validate or appstreamcli is not installed")
  return()
endif()
execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${FOLDER}/${ID}.desktop"
                OUTPUT_VARIABLE desktop ERROR_VARIABLE desktop RESULT_VARIABLE failed)
if(failed OR NOT desktop STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate:\n${desktop}")
endif()
execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net "${FOLDER}/${ID}.metainfo.xml"
                OUTPUT_VARIABLE metainfo ERROR_VARIABLE metainfo RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "appstreamcli validate:\n${metainfo}")
endif()
