# Compiles through ccache where the machine has it (scripts/setup installs it). Its cache lives in
# ccache's own folder outside the clone; paths are taken relative to the clone and the working
# folder isn't hashed, so a clone in another folder reuses what an earlier one compiled.
option(VESK_CCACHE "Compile through ccache when it is installed" ON)
find_program(VESK_CCACHE_PROGRAM ccache)
if(VESK_CCACHE AND VESK_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(launcher env "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=1
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime" "${VESK_CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()
