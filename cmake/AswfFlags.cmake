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

# Comparison tracing (part of fuzzer-no-link) lets libFuzzer solve the
# header's magic words, sizes and codes, which only the source folder reads.
# Elsewhere it solves nothing: in
# the signal-processing loops it took over 45 % of a run, and in the opening
# every element of a buffer filled with zeros paid a traced comparison.
# Every other folder of src/ keeps its edge coverage without the tracing.
# Called once the library's targets exist; it goes by folder, so files that
# move or join a folder, and new folders, need no change here.
set(ASWF_FUZZ_TRACED_FOLDERS source)
function(aswf_fuzz_coverage_by_folder)
  foreach(target IN ITEMS aswf_core aswf)
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir} OUTPUT_VARIABLE full)
      cmake_path(RELATIVE_PATH full BASE_DIRECTORY ${PROJECT_SOURCE_DIR}/src OUTPUT_VARIABLE relative)
      string(REGEX MATCH "^[^/]+" folder "${relative}")
      if(relative MATCHES "/" AND NOT folder IN_LIST ASWF_FUZZ_TRACED_FOLDERS)
        set_property(SOURCE ${full} TARGET_DIRECTORY ${target}
          APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
      endif()
    endforeach()
  endforeach()
endfunction()
