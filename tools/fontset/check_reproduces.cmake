# Runs the font-set tool into a scratch folder and compares every output with the committed
# copy. Skips (exit code 77) when the faces are not installed.
#   cmake -DTOOL=<vesk_fontset> -DDATA=<engine/data> -DSCRATCH=<folder> -P check_reproduces.cmake
foreach(face charis/CharisSIL-Regular.ttf noto/NotoSerif-Regular.ttf noto/NotoSerifTibetan-Regular.ttf
             dejavu/DejaVuSans.ttf)
  if(NOT EXISTS "/usr/share/fonts/truetype/${face}")
    message("skipped: ${face} is not installed")
    cmake_language(EXIT 77)
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND "${TOOL}" "${SCRATCH}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the font-set tool failed")
endif()
foreach(name fontset.bin font_set_blob.cpp bitmap_fonts_data.cpp)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${SCRATCH}/${name}" "${DATA}/${name}"
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${name} differs from the committed copy: run the tool and commit its output")
  endif()
endforeach()
