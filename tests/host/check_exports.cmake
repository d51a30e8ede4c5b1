cmake_minimum_required(VERSION 3.25)
# cmake -DOBJDUMP=... -DDLL=aswf.dll -P check_exports.cmake
#
# Reads the DLL's export and import tables as the PE file holds them:
# exactly the fifteen exports, by undecorated name: ordinals 1 to 12 in
# alphabetical order of name, then those added later, AswfSetQuality at
# 13, AswfSetFormant at 14 and AswfGetFloat at 15, every slot of the
# address table filled; and nothing but system DLLs among the imports (a
# runtime DLL left beside it would be missing on the host's machine).
set(by_ordinal
  AswfClrSts AswfExit AswfGetData AswfGetFormat AswfInit AswfSetCh
  AswfSetEQPrm AswfSetPitch AswfSetSpeed AswfSetVcut AswfSetVolume GetVersion
  AswfSetQuality AswfSetFormant AswfGetFloat)
# The name pointer table is sorted by name, whatever the ordinals.
set(expected ${by_ordinal})
list(SORT expected COMPARE STRING)
set(system_dlls kernel32.dll msvcrt.dll ntdll.dll user32.dll advapi32.dll)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
set(failures "")


if(NOT dump MATCHES "Ordinal Base[ \t]+([0-9]+)")
  message(FATAL_ERROR "no export table in ${DLL}")
endif()
set(base ${CMAKE_MATCH_1})
if(NOT base EQUAL 1)
  list(APPEND failures "ordinal base ${base}, expected 1")
endif()

string(REGEX MATCH "Export Address Table[ \t]+([0-9a-fA-F]+)" _ "${dump}")
set(address_count ${CMAKE_MATCH_1})
string(REGEX MATCH "\\[Name Pointer/Ordinal\\] Table[ \t]+([0-9a-fA-F]+)" _ "${dump}")
set(name_count ${CMAKE_MATCH_1})
if(NOT address_count STREQUAL "0000000f" OR NOT name_count STREQUAL "0000000f")
  list(APPEND failures
    "${address_count} addresses and ${name_count} names exported (hex), expected 0000000f and 0000000f")
endif()

# Rows in name-pointer order: "[ordinal - base] name".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" table "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
set(names "")
set(row 0)
foreach(entry IN LISTS rows)
  string(REGEX MATCH "\\[ *([0-9]+)\\] (.+)" _ "${entry}")
  set(name "${CMAKE_MATCH_2}")
  math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
  list(FIND by_ordinal "${name}" index)
  math(EXPR want_ordinal "${index} + 1")
  list(APPEND names "${name}")
  if(NOT name MATCHES "^[A-Za-z][A-Za-z0-9]*$")
    list(APPEND failures "decorated export name '${name}'")
  endif()
  if(NOT ordinal EQUAL want_ordinal)
    list(APPEND failures "${name} has ordinal ${ordinal}, expected ${want_ordinal}")
  endif()
  math(EXPR row "${row} + 1")
endforeach()
if(NOT names STREQUAL expected)
  list(APPEND failures "exported names: ${names}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(dlls "")
foreach(entry IN LISTS imports)
  string(REGEX REPLACE "DLL Name: *" "" dll "${entry}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  list(APPEND dlls "${dll}")
  if(NOT lower IN_LIST system_dlls)
    list(APPEND failures "imports ${dll}, which is no system DLL")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
message(STATUS "15 exports, ordinals 1-12 in name order, then 13 to 15; imports: ${dlls}")
