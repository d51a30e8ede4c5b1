#!/usr/bin/env bash
# consumers.sh STEP SOURCE_DIR BUILD_DIR WORK_DIR
# The library as its users get it. Steps, in the order ctest runs them:
#   install         cmake --install BUILD_DIR into WORK_DIR, then move the
#                   tree elsewhere (it must still work) and check its layout
#   pkg-config      compile and link the consumer with `pkg-config aswf`
#   find-package    build the consumer project with find_package(aswf)
#   subdirectory    build it with add_subdirectory on the source tree
#   fetchcontent    build it with FetchContent on the source tree
#   static          build and install a static library from the source
#                   tree, then link the consumer by `pkg-config --static`
#                   and by find_package
#   absolute-dirs   build and install with the library and header
#                   directories given as absolute paths, as some packagers
#                   give them (the program directory stays relative): the
#                   renderer still finds the library, and pkg-config names
#                   the directories as given
# Each consumer runs once: it renders a file and checks the codes.
# CC and CMAKE name the C compiler and cmake (defaults: cc, cmake).
set -euo pipefail
step=$1 source=$2 build=$3 work=$4
cc=${CC:-cc}
cmake=${CMAKE:-cmake}
prefix=$work/moved/usr-local
fail() { echo "FAIL: $*" >&2; exit 1; }
# The version in the header names the library files: libaswf.so.MAJOR is
# the SONAME.
version=$(sed -n 's/^#define ASWF_VERSION_\(MAJOR\|MINOR\|PATCH\) //p' "$source/include/aswf.h" | paste -sd.)
major=${version%%.*}

case "$step" in
  install)
    rm -rf "$work"
    mkdir -p "$work"
    "$cmake" --install "$build" --prefix "$work/staged" >/dev/null
    mkdir -p "$work/moved"
    mv "$work/staged" "$prefix"
    cd "$prefix"
    for f in include/aswf.h lib/libaswf.so.$version lib/pkgconfig/aswf.pc \
             lib/cmake/aswf/aswfConfig.cmake lib/cmake/aswf/aswfConfigVersion.cmake \
             lib/cmake/aswf/aswfTargets.cmake; do
      [ -f "$f" ] || fail "$f not installed"
    done
    [ "$(readlink lib/libaswf.so.$major)" = "libaswf.so.$version" ] || fail "libaswf.so.$major link"
    [ "$(readlink lib/libaswf.so)" = "libaswf.so.$major" ] || fail "libaswf.so -> $(readlink lib/libaswf.so)"
    soname=$(objdump -p "lib/libaswf.so.$version" | awk '$1 == "SONAME" {print $2}')
    [ "$soname" = "libaswf.so.$major" ] || fail "SONAME $soname"
    # Only the functions of the header are exported.
    exported=$(nm -D --defined-only "lib/libaswf.so.$version" | awk '$2 == "T" {print $3}' | sort | tr '\n' ' ')
    [ "$exported" = "AswfClrSts AswfExit AswfGetData AswfGetFloat AswfGetFormat AswfInit AswfSetCh AswfSetEQPrm AswfSetFormant AswfSetPitch AswfSetQuality AswfSetSpeed AswfSetVcut AswfSetVolume GetVersion " ] \
      || fail "exported: $exported"
    if [ -e bin/aswf-render ]; then
      # Found through its relative run path, in the moved tree.
      env -u LD_LIBRARY_PATH bin/aswf-render --help >/dev/null || fail "the installed aswf-render does not run"
    fi
    if [ -e bin/aswf-play ]; then
      env -u LD_LIBRARY_PATH bin/aswf-play --version >/dev/null || fail "the installed aswf-play does not run"
    fi
    echo "installed and moved to $prefix: SONAME $soname"
    ;;
  pkg-config)
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    [ "$(pkg-config --modversion aswf)" = "$version" ] || fail "pkg-config version $(pkg-config --modversion aswf)"
    mkdir -p "$work/pkg-config"
    # The header is plain C99: pedantic warnings would stop this build.
    # shellcheck disable=SC2046
    "$cc" -std=c99 -pedantic -Wall -Wextra -Werror -o "$work/pkg-config/consumer" \
      "$source/tests/install/consumer/consumer.c" $(pkg-config --cflags --libs aswf) \
      -Wl,-rpath,"$(pkg-config --variable=libdir aswf)"
    "$work/pkg-config/consumer" "$work/pkg-config"
    ;;
  find-package | subdirectory | fetchcontent)
    mode=$step
    [ "$mode" = find-package ] && mode=package
    dir=$work/$step
    rm -rf "$dir"
    # Neither GoogleTest nor CLI11 may be needed: pretend they are absent.
    "$cmake" -S "$source/tests/install/consumer" -B "$dir" -G Ninja \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
      -DCONSUMER_MODE="$mode" -DASWF_SOURCE_DIR="$source" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$dir.configure.log" 2>&1 \
      || { cat "$dir.configure.log"; fail "configure ($mode)"; }
    "$cmake" --build "$dir" >"$dir.build.log" 2>&1 || { cat "$dir.build.log"; fail "build ($mode)"; }
    # The library's warning flags stay in its own targets.
    line=$(grep -o '"command": "[^"]*consumer\.c[^"]*"' "$dir/compile_commands.json")
    case "$line" in
      *" -W"* | *"-fsanitize"*) fail "the consumer is compiled with the library's flags: $line" ;;
    esac
    "$dir/consumer" "$dir"
    ;;
  static)
    dir=$work/static
    rm -rf "$dir"
    "$cmake" -S "$source" -B "$dir/build" -G Ninja -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_CXX_COMPILER="${CXX:-c++}" -DCMAKE_BUILD_TYPE=Release -DASWF_BUILD_SHARED=OFF \
      -DASWF_BUILD_TESTS=OFF -DASWF_BUILD_TOOLS=OFF >"$dir.log" 2>&1 || { cat "$dir.log"; fail "configure"; }
    "$cmake" --build "$dir/build" >>"$dir.log" 2>&1 || { cat "$dir.log"; fail "build"; }
    "$cmake" --install "$dir/build" --prefix "$dir/prefix" >>"$dir.log" 2>&1 || fail "install"
    [ -f "$dir/prefix/lib/libaswf.a" ] || fail "no libaswf.a"
    ! ls "$dir/prefix/lib"/libaswf.so* >/dev/null 2>&1 || fail "a shared library in a static build"
    export PKG_CONFIG_PATH=$dir/prefix/lib/pkgconfig
    # shellcheck disable=SC2046
    "$cc" -o "$dir/pkg-config-consumer" "$source/tests/install/consumer/consumer.c" \
      $(pkg-config --static --cflags --libs aswf)
    "$dir/pkg-config-consumer" "$dir"
    "$cmake" -S "$source/tests/install/consumer" -B "$dir/find-package" -G Ninja \
      -DCMAKE_C_COMPILER="$cc" -DCONSUMER_MODE=package -DCMAKE_PREFIX_PATH="$dir/prefix" \
      >>"$dir.log" 2>&1 || { cat "$dir.log"; fail "configure the consumer"; }
    "$cmake" --build "$dir/find-package" >>"$dir.log" 2>&1 || { cat "$dir.log"; fail "build the consumer"; }
    "$dir/find-package/consumer" "$dir"
    ;;
  absolute-dirs)
    dir=$work/absolute-dirs
    rm -rf "$dir"
    root=$dir/root
    "$cmake" -S "$source" -B "$dir/build" -G Ninja -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_CXX_COMPILER="${CXX:-c++}" -DCMAKE_BUILD_TYPE=Release -DASWF_BUILD_TESTS=OFF \
      -DCMAKE_INSTALL_PREFIX="$root" -DCMAKE_INSTALL_LIBDIR="$root/lib64" -DCMAKE_INSTALL_INCLUDEDIR="$root/headers" \
      >"$dir.log" 2>&1 || { cat "$dir.log"; fail "configure"; }
    "$cmake" --build "$dir/build" >>"$dir.log" 2>&1 || { cat "$dir.log"; fail "build"; }
    "$cmake" --install "$dir/build" >>"$dir.log" 2>&1 || { cat "$dir.log"; fail "install"; }
    if [ -e "$root/bin/aswf-render" ]; then
      env -u LD_LIBRARY_PATH "$root/bin/aswf-render" --help >/dev/null \
        || fail "the installed aswf-render does not find $root/lib64/libaswf.so.$major"
    fi
    export PKG_CONFIG_PATH=$root/lib64/pkgconfig
    [ "$(pkg-config --variable=libdir aswf)" = "$root/lib64" ] || fail "libdir $(pkg-config --variable=libdir aswf)"
    [ "$(pkg-config --variable=includedir aswf)" = "$root/headers" ] \
      || fail "includedir $(pkg-config --variable=includedir aswf)"
    # shellcheck disable=SC2046
    "$cc" -o "$dir/consumer" "$source/tests/install/consumer/consumer.c" \
      $(pkg-config --cflags --libs aswf) -Wl,-rpath,"$root/lib64"
    "$dir/consumer" "$dir"
    ;;
  *)
    echo "usage: $0 install|pkg-config|find-package|subdirectory|fetchcontent|static|absolute-dirs SOURCE BUILD WORK" >&2
    exit 2
    ;;
esac
