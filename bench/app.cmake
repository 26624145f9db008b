# Books added through the real window: the main thread's longest stretch, the time until they
# settle beside the engine's own, and how fast the window answers meanwhile.
if(TARGET vesk_application)
  vesk_add_bench(vesk_app_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_import_window.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/stall_sampler.cpp
                 LIBS vesk_application Qt6::Test PkgConfig::ZIP PkgConfig::UNWIND)
endif()
if(TARGET vesk_app_bench)
  # The stall samples name the application's own functions.
  set_target_properties(vesk_app_bench PROPERTIES ENABLE_EXPORTS ON)
endif()
