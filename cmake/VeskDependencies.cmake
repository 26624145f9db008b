# Every outside library, found once, as imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(pugixml REQUIRED)
find_package(GIF REQUIRED)

pkg_check_modules(ZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET GLOBAL gumbo)
# The HTML parser is linked in whole, so that its assertions reach the engine's own handler
# (engine/book/html_tree.cpp) in every program and in the shared engine alike.
find_library(GUMBO_STATIC_LIBRARY NAMES libgumbo.a HINTS ${GUMBO_LIBRARY_DIRS} REQUIRED)
pkg_check_modules(CMARK REQUIRED IMPORTED_TARGET GLOBAL libcmark-gfm)
find_library(CMARK_EXTENSIONS_LIBRARY NAMES cmark-gfm-extensions REQUIRED)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET GLOBAL libjpeg)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET GLOBAL libwebp libwebpdemux)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET GLOBAL liblz4)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET GLOBAL icu-uc icu-i18n)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)

if(VESK_BUILD_APP)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Concurrent DBus Network Svg Test)
  find_package(QCoro6 REQUIRED COMPONENTS Core Network DBus)
  # Our tests find their files themselves (tests/support/paths); Qt's test folders would put the
  # clone's own path in every test's compile line, so a clone elsewhere could reuse none of them.
  set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)
  pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET GLOBAL sqlite3)
  pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET GLOBAL fontconfig)
  pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET GLOBAL libudev)
  pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET GLOBAL avahi-client)
  pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET GLOBAL libsecret-1)
endif()

if(VESK_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  # The stall sampler walks a stack inside a signal handler, which only a local unwinder may.
  pkg_check_modules(UNWIND REQUIRED IMPORTED_TARGET GLOBAL libunwind)
endif()
