cmake_minimum_required(VERSION 3.25)
# cmake -DOBJDUMP=... -DLIBRARY=libaswf.so -P check_no_fused.cmake
#
# An aarch64 library must hold no fused multiply-add: GCC fuses a*b+c into
# one rounding there unless told not to, and every fused operation would
# give other doubles than the x86 builds. The disassembly is the proof that
# -ffp-contract=off reached every unit, whatever the scenarios exercise.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d ${LIBRARY} failed")
endif()
if(NOT dump MATCHES "\tfadd\t")
  message(FATAL_ERROR "no floating-point addition found: not an aarch64 disassembly?")
endif()
# Scalar fmadd/fmsub/fnmadd/fnmsub and vector fmla/fmls.
string(REGEX MATCHALL "\n *[0-9a-f]+:\t(fn?m(add|sub)|fml[as])\t[^\n]*" fused "${dump}")
list(LENGTH fused count)
if(count GREATER 0)
  list(SUBLIST fused 0 5 first)
  string(REPLACE "\n" "" first "${first}")
  message(FATAL_ERROR "${count} fused multiply-adds in ${LIBRARY}, such as:${first}")
endif()
message(STATUS "no fused multiply-add in ${LIBRARY}")
