# Reading a whole flash from the fake ROM over a pty, against the same framed bytes read raw.
if(NOT VESK_BUILD_APP)
  return()
endif()
vesk_add_bench(firmware_bench SOURCES "${CMAKE_CURRENT_LIST_DIR}/firmware_flash_read.cpp"
  LIBS vesk_firmware vesk_fake_esp_rom vesk_fake_reader)
