# cmake -DSOURCE_DIR=... -DOUT_DIR=... -DTREES="x86=build/mingw32;x64=build/mingw64"
#       -P cmake/AswfWindowsZip.cmake
#
# The Windows release zip, from the installed trees of the mingw builds:
#   aswf-VERSION-windows/
#     include/aswf.h  README.md  LICENSE  docs/ (the pages README.md links to)
#     x86/ x64/       everything the tree installs in bin/ (aswf.dll,
#                     aswf-render.exe and aswf-play.exe, which run beside it
#                     as they are, with libsndfile-1.dll and SDL2.dll), and
#                     beside them the import libraries and the .def from lib/
#     licences/       the notice and licence texts of libsndfile, its codecs
#                     and SDL2, where the trees ship them (built from the
#                     same source packages for both)
# A file that a later build installs into bin/ joins the zip by itself; a
# library-side file joins by adding it to lib_files.
cmake_minimum_required(VERSION 3.25)
set(lib_files aswf.lib libaswf.dll.a aswf.def)

foreach(var SOURCE_DIR OUT_DIR TREES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
file(STRINGS ${SOURCE_DIR}/include/aswf.h version_lines
  REGEX "^#define ASWF_VERSION_(MAJOR|MINOR|PATCH) [0-9]+$")
set(version "")
foreach(line IN LISTS version_lines)
  string(REGEX MATCH "[0-9]+$" number "${line}")
  list(APPEND version ${number})
endforeach()
list(JOIN version "." version)

set(name aswf-${version}-windows)
set(stage ${OUT_DIR}/windows-stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/${name}/include)
foreach(entry IN LISTS TREES)
  string(REGEX MATCH "^([^=]+)=(.+)$" _ "${entry}")
  set(arch ${CMAKE_MATCH_1})
  set(tree ${CMAKE_MATCH_2})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${tree} --prefix ${stage}/${arch}-install --strip
    OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install ${tree} failed")
  endif()
  set(dest ${stage}/${name}/${arch})
  file(GLOB programs ${stage}/${arch}-install/bin/*)
  file(COPY ${programs} DESTINATION ${dest})
  foreach(f IN LISTS lib_files)
    if(NOT EXISTS ${stage}/${arch}-install/lib/${f})
      message(FATAL_ERROR "${tree} installed no lib/${f}")
    endif()
    file(COPY ${stage}/${arch}-install/lib/${f} DESTINATION ${dest})
  endforeach()
  set(licences ${stage}/${arch}-install/share/doc/aswf/licences)
  if(EXISTS ${licences})
    file(COPY ${licences} DESTINATION ${stage}/${name})
  endif()
endforeach()
file(COPY ${SOURCE_DIR}/include/aswf.h DESTINATION ${stage}/${name}/include)
file(COPY ${SOURCE_DIR}/README.md ${SOURCE_DIR}/LICENSE DESTINATION ${stage}/${name})
file(COPY ${SOURCE_DIR}/docs DESTINATION ${stage}/${name} FILES_MATCHING PATTERN "*.md")

file(REMOVE ${OUT_DIR}/${name}.zip)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT_DIR}/${name}.zip --format=zip ${name}
  WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot write ${OUT_DIR}/${name}.zip")
endif()
file(REMOVE_RECURSE ${stage})
message(STATUS "${OUT_DIR}/${name}.zip")
