# The application's start: process start to the first library window shown.
if(TARGET vesk_shell)
  vesk_add_bench(vesk_shell_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_startup.cpp LIBS vesk_shell)
endif()
# Export Originals… of 1,000 books: the main thread's longest stretch while the copies run.
if(TARGET vesk_shell)
  vesk_add_bench(vesk_shell_export_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_export.cpp LIBS vesk_shell)
endif()
