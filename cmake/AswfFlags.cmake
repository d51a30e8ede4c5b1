# Compiler flags shared by every target, carried by one INTERFACE target.
#
# Numerics are deterministic: no fast-math, no contraction of a*b+c into a
# fused multiply-add, and SSE2 arithmetic on 32-bit x86 so that the x87's
# extended precision never enters a result. Every build computes the same
# doubles for the same arithmetic.
add_library(aswf_flags INTERFACE)

target_compile_options(aswf_flags INTERFACE
  -ffp-contract=off
  -fno-fast-math
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$" AND NOT EMSCRIPTEN)
  target_compile_options(aswf_flags INTERFACE -msse2 -mfpmath=sse)
endif()

# WebAssembly has IEEE doubles only. SIMD128 carries the alignment kernel
# and the equaliser's paired channels; -msse2 lets the FFT's SSE2 form build
# on Emscripten's SSE2 header, which maps each of its operations onto one
# SIMD128 operation, lane for lane.
if(EMSCRIPTEN)
  target_compile_options(aswf_flags INTERFACE -msimd128 -msse2)
endif()

if(ASWF_WERROR)
  target_compile_options(aswf_flags INTERFACE -Werror)
endif()

if(ASWF_SANITIZE)
  target_compile_options(aswf_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(aswf_flags INTERFACE -fsanitize=address,undefined)
endif()

# Coverage for libFuzzer in everything the harnesses reach; they link the
# fuzzer's main themselves.
if(ASWF_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ASWF_BUILD_FUZZ needs clang (the fuzz preset selects clang++-14)")
  endif()
  target_compile_options(aswf_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()
