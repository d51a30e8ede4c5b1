# cmake -DINPUT=TEXT -DOUTPUT=HEADER -DNAME=SYMBOL -P cmake/AswfEmbedText.cmake
#
# A text file as a C++ header: `inline constexpr char SYMBOL[] = "...";`,
# one string literal per line of the text, byte for byte. The help pages
# are embedded so (tools/CMakeLists.txt, aswf_embed_text) and made into
# man pages from the same files (tools/make_man_pages.py). The header is
# rewritten only when its text changes.
cmake_minimum_required(VERSION 3.25)
foreach(var INPUT OUTPUT NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
file(READ "${INPUT}" text)
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REPLACE "\t" "\\t" text "${text}")
string(REPLACE "\n" "\\n\"\n    \"" text "${text}")
file(RELATIVE_PATH source "${CMAKE_CURRENT_LIST_DIR}/.." "${INPUT}")
file(WRITE "${OUTPUT}.new" "// Made from ${source} by cmake/AswfEmbedText.cmake: edit that file.
#pragma once

inline constexpr char ${NAME}[] =
    \"${text}\";
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
