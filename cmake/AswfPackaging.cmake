# Linux archives of the installed tree: `cpack` in a release build writes
# aswf-VERSION-Linux-ARCH.tar.gz (a relocatable tree) and
# aswf_VERSION_ARCH.deb (installed under /usr). The Windows zip is made
# from the two mingw trees by scripts/package.sh.
if(WIN32)
  return()
endif()
set(CPACK_PACKAGE_NAME aswf)
set(CPACK_PACKAGE_VENDOR "the aswf developers")
set(CPACK_PACKAGE_CONTACT "the aswf developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME aswf-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# CPack asks dpkg for the architecture, which names the build machine's:
# a cross build names the target's, in Debian's spelling.
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  else()
    message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the aswf developers")
# The summary becomes the first line; these lines the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A C library that opens a RIFF/WAVE file and renders any stretch of it
through vocal cancel/extract, a channel matrix, time stretch, pitch
change, a ten-band equaliser and a master volume. With the header, the
pkg-config and CMake files, and the aswf-render command-line tool.")
# The library needs the C and C++ runtimes only; the renderer the same,
# and libsndfile when it reads and writes other sound files through it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1")
if(TARGET aswf-render AND ASWF_RENDER_SNDFILE)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libsndfile1 (>= 1.0.20)")
endif()
# The player plays through SDL2.
if(TARGET aswf-play)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libsdl2-2.0-0 (>= 2.0.22)")
  string(REPLACE "and the aswf-render command-line tool." "the aswf-render command-line tool
and the aswf-play live player." CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
endif()
# shlibs and the ldconfig trigger for libaswf.so.1.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/AswfCPackOptions.cmake)
include(CPack)
