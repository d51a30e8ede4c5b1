# Cross build for Linux on 64-bit Arm with Debian's cross compiler
# (g++-aarch64-linux-gnu). Programs run under qemu-user.
#
# Libraries for the target come from Debian's multiarch packages
# (libsndfile1-dev:arm64, libgtest-dev:arm64 after dpkg --add-architecture
# arm64), as in a Debian cross build: CMake looks in
# /usr/lib/aarch64-linux-gnu first, and pkg-config reads only the arm64
# .pc files, so none of the build machine's own libraries is found.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The loader qemu starts must come from the same C library build as the
# libc.so.6 it then loads, or threads hang at their creation. The loader
# looks in the multiarch folder first, so once libc6:arm64 is installed
# (libsndfile1:arm64 needs it) that C library is the one to run with, and
# its loader is /lib/ld-linux-aarch64.so.1 itself; without it, the cross
# C library (libc6-arm64-cross) is all there is.
if(EXISTS /lib/aarch64-linux-gnu/libc.so.6)
  set(aswf_qemu_prefix /)
else()
  set(aswf_qemu_prefix /usr/aarch64-linux-gnu)
endif()
find_program(ASWF_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ASWF_QEMU_AARCH64} -L ${aswf_qemu_prefix})
