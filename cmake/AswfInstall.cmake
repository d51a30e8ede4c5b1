# Install rules: the header, the library (with its SONAME links, or the DLL
# with both import libraries and the .def), a pkg-config file, a CMake
# package, the documentation and the programs' man pages. Every path is
# relative to the prefix, so an installed tree still works after it is
# moved.
include(CMakePackageConfigHelpers)

install(TARGETS aswf EXPORT aswfTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/aswf.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The README with the pages it links to, in the same relative places.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.md")
# The programs' man pages, made from their help text (tools/make_man_pages.py).
if(NOT WIN32)
  foreach(program aswf-render aswf-play)
    if(TARGET ${program})
      install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()
endif()
if(WIN32 AND ASWF_BUILD_SHARED)
  install(FILES ${PROJECT_BINARY_DIR}/src/aswf.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(TARGET aswf_msvc_import_library)
    install(FILES ${PROJECT_BINARY_DIR}/src/aswf.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endif()

set(aswf_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/aswf)
install(EXPORT aswfTargets NAMESPACE aswf:: DESTINATION ${aswf_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/aswfConfig.cmake.in
  ${PROJECT_BINARY_DIR}/aswfConfig.cmake
  INSTALL_DESTINATION ${aswf_cmake_dir})
# 1.x accepts any request for 1.y with y <= x: the major is the ABI.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/aswfConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/aswfConfig.cmake ${PROJECT_BINARY_DIR}/aswfConfigVersion.cmake
  DESTINATION ${aswf_cmake_dir})

# pkg-config: the prefix is found from the .pc file's own place. A
# directory given as an absolute path (as some packagers do) is written as
# it is: such a tree is not relocatable anyway.
set(aswf_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(aswf_pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH aswf_pc_to_prefix ${CMAKE_INSTALL_PREFIX}/${aswf_pc_dir} ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" aswf_pc_to_prefix "${aswf_pc_to_prefix}")
  set(aswf_pc_prefix "\${pcfiledir}/${aswf_pc_to_prefix}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(aswf_pc_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(aswf_pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
if(ASWF_BUILD_SHARED)
  set(aswf_pc_libs_private "")
else()
  # A static archive brings C++ code: a C program must also link the C++
  # runtime and libm.
  set(aswf_pc_libs_private "-lstdc++ -lm")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/aswf.pc.in ${PROJECT_BINARY_DIR}/aswf.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/aswf.pc DESTINATION ${aswf_pc_dir})
