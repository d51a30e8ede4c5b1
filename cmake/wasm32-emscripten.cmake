# The browser build: Emscripten's own toolchain file, found beside emcc
# (Debian's emscripten package, or an SDK on PATH).
#
# Emscripten's JavaScript optimiser runs on the machine's node, which does
# not look in Debian's /usr/share/nodejs for the acorn module it needs: every
# link is run with NODE_PATH pointing there, so that any shell can build.
find_program(ASWF_EMCC emcc REQUIRED DOC "Emscripten's compiler driver")
get_filename_component(aswf_emcc_real ${ASWF_EMCC} REALPATH)
get_filename_component(aswf_emscripten_root ${aswf_emcc_real} DIRECTORY)
include(${aswf_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)

if(EXISTS /usr/share/nodejs/acorn)
  foreach(lang C CXX)
    set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
  endforeach()
endif()
