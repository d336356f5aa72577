# Every library the tree links, found once. scripts/setup installs them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(SDL2 REQUIRED)
# Xlib itself, under SDL2 (libsdl2-dev depends on libx11-dev): the platform
# watches SDL's X connection for its loss (tessal_core/src/platform/x11_display).
find_package(X11 REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

pkg_check_modules(MYSOFA REQUIRED IMPORTED_TARGET libmysofa)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
# Tests encode their own Ogg Vorbis fixtures.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
pkg_check_modules(SPEECHD REQUIRED IMPORTED_TARGET speech-dispatcher)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# Benchmark anchors only: never linked into a deliverable.
pkg_check_modules(ENET IMPORTED_TARGET libenet)
pkg_check_modules(TCOD IMPORTED_TARGET libtcod)
pkg_check_modules(OPENAL IMPORTED_TARGET openal)

find_library(BRLAPI_LIBRARY brlapi REQUIRED)
find_path(BRLAPI_INCLUDE_DIR brlapi.h REQUIRED)
add_library(Tessal::brlapi UNKNOWN IMPORTED)
set_target_properties(Tessal::brlapi PROPERTIES
  IMPORTED_LOCATION ${BRLAPI_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${BRLAPI_INCLUDE_DIR})

find_program(MSGFMT_EXECUTABLE msgfmt REQUIRED)
# A packaged FFT that the audio benchmark measures our own FFT against.
pkg_check_modules(KISSFFT IMPORTED_TARGET kissfft-float)
