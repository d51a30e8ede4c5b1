# The Windows hosts' libsndfile and SDL2, as scripts/build-windows-deps.sh
# builds them from Debian's source packages (Debian ships neither for
# mingw). Defines, where found in ASWF_WINDOWS_DEPS:
#   aswf_windows_sndfile  libsndfile-1.dll with its headers (its codecs
#                         are inside the DLL)
#   aswf_windows_sdl2     SDL2.dll with its headers
#   ASWF_WINDOWS_DEPS_DLLS     the DLLs, to lie beside the programs
#   ASWF_WINDOWS_DEPS_LICENCES the notice and licence texts shipped with them
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(aswf_windows_triple x86_64-w64-mingw32)
else()
  set(aswf_windows_triple i686-w64-mingw32)
endif()
# Where the script publishes its build; the same rule as the script's.
if(DEFINED ENV{ASWF_WINDOWS_DEPS_CACHE})
  set(aswf_windows_cache "$ENV{ASWF_WINDOWS_DEPS_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(aswf_windows_cache "$ENV{XDG_CACHE_HOME}/aswf-windows-deps")
else()
  set(aswf_windows_cache "$ENV{HOME}/.cache/aswf-windows-deps")
endif()
set(ASWF_WINDOWS_DEPS "${aswf_windows_cache}/${aswf_windows_triple}" CACHE PATH
  "libsndfile and SDL2 for this Windows target (scripts/build-windows-deps.sh)")

set(ASWF_WINDOWS_DEPS_DLLS "")
set(ASWF_WINDOWS_DEPS_LICENCES "")
# The published folder is a link to the current build: resolved, so that a
# later build under another key leaves this tree's choice alone until it
# is configured again.
get_filename_component(aswf_deps "${ASWF_WINDOWS_DEPS}" REALPATH)

function(aswf_windows_import target dll implib include)
  if(EXISTS "${aswf_deps}/bin/${dll}" AND EXISTS "${aswf_deps}/lib/${implib}"
     AND EXISTS "${aswf_deps}/include/${include}")
    add_library(${target} SHARED IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
      IMPORTED_LOCATION "${aswf_deps}/bin/${dll}"
      IMPORTED_IMPLIB "${aswf_deps}/lib/${implib}"
      INTERFACE_INCLUDE_DIRECTORIES "${aswf_deps}/include")
    set(ASWF_WINDOWS_DEPS_DLLS ${ASWF_WINDOWS_DEPS_DLLS} "${aswf_deps}/bin/${dll}" PARENT_SCOPE)
  endif()
endfunction()
aswf_windows_import(aswf_windows_sndfile libsndfile-1.dll libsndfile.dll.a sndfile.h)
aswf_windows_import(aswf_windows_sdl2 SDL2.dll libSDL2.dll.a SDL2/SDL.h)
if(TARGET aswf_windows_sdl2)
  # SDL's headers are included as <SDL.h>, as on Linux.
  set_property(TARGET aswf_windows_sdl2 APPEND PROPERTY
    INTERFACE_INCLUDE_DIRECTORIES "${aswf_deps}/include/SDL2")
endif()
if(ASWF_WINDOWS_DEPS_DLLS AND EXISTS "${aswf_deps}/licences/NOTICE.txt")
  set(ASWF_WINDOWS_DEPS_LICENCES "${aswf_deps}/licences")
endif()
