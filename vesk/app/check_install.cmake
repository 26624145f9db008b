# Installs the build into a scratch prefix and fails unless it lays out exactly the executable,
# the desktop entry, the icon, the software-centre record, the data folder and the udev rule.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install ${BUILD} failed")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(expected
    bin/vesk
    lib/udev/rules.d/70-vesk-reader.rules
    share/applications/${ID}.desktop
    share/icons/hicolor/scalable/apps/${ID}.svg
    share/metainfo/${ID}.metainfo.xml
    share/vesk/Firmware/README.txt
    share/vesk/Firmware/manifest.json)
if(SAMPLE)
  list(APPEND expected share/vesk/pride-and-prejudice-LICENSE.md share/vesk/pride-and-prejudice.epub)
endif()
# The flasher stubs come from outside the tree; a build without them installs none.
foreach(stub stub-LICENSE.txt stub-esp32c3.json stub-esp32s3.json)
  if(EXISTS "${BUILD}/data/${stub}")
    list(APPEND expected share/vesk/${stub})
  endif()
endforeach()
list(SORT expected)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " installed "${installed}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "cmake --install laid out\n  ${installed}\ninstead of\n  ${expected}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
