#!/usr/bin/env bash
# Builds what the Windows programs link beside aswf.dll, for i686 and
# x86_64, from Debian's own source packages and with the same mingw-w64
# toolchains as the DLL:
#   libsndfile-1.dll  libsndfile with its codecs linked in statically
#                     (libogg, libvorbis, FLAC, Opus, mpg123 to read MP3,
#                     LAME to write it)
#   SDL2.dll          SDL2 without its renderer, joystick, haptic and
#                     sensor parts, which the player has no use for
# with their headers and import libraries, and licences/: a notice naming
# each source package and its version, and the licence texts.
#
# The sources come through apt only: a private deb-src list for the
# machine's own Debian mirror (apt checks the index's signature against
# Debian's archive keyring, and each file's checksum against the index).
# They are built once into a cache outside the checkout,
#   ${ASWF_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/aswf-windows-deps}
# under a key made of the source package versions, the toolchain packages'
# versions and this script, so that clean checkouts on the same machine
# reuse the build and a new version of either rebuilds it. The current
# build is published as CACHE/i686-w64-mingw32 and CACHE/x86_64-w64-mingw32,
# where the mingw presets look (ASWF_WINDOWS_DEPS overrides).
#
# Usage: scripts/build-windows-deps.sh [--print-key]
# Exit status: 0 built or already in the cache; 3 the source packages or
# the tools cannot be had (it says which); anything else a failed build.
set -euo pipefail
cd "$(dirname "$0")/.."
# The whole script is one block, read before it runs: an edit or a checkout
# while it builds cannot change what the running copy does.
{


cache=${ASWF_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/aswf-windows-deps}
jobs=4
# Part of the key: raised whenever a change here builds something else.
recipe=2
triples=(i686-w64-mingw32 x86_64-w64-mingw32)
# Built in this order: each finds the ones before it.
sources=(libogg libvorbis flac opus mpg123 lame libsndfile libsdl2)

unavailable() {
  echo "build-windows-deps: $*" >&2
  exit 3
}

# The tools, named by the Debian packages that bring them.
tools=(cmake:cmake ninja:ninja-build make:make dpkg-source:dpkg-dev apt-get:apt flock:util-linux
       xz:xz-utils bzip2:bzip2 i686-w64-mingw32-gcc-posix:gcc-mingw-w64-i686-posix
       x86_64-w64-mingw32-gcc-posix:gcc-mingw-w64-x86-64-posix
       i686-w64-mingw32-objdump:binutils-mingw-w64-i686
       x86_64-w64-mingw32-objdump:binutils-mingw-w64-x86-64)
missing=()
for entry in "${tools[@]}"; do
  command -v "${entry%%:*}" >/dev/null 2>&1 || missing+=("${entry#*:}")
done
[ ${#missing[@]} -eq 0 ] || unavailable "missing Debian packages: ${missing[*]} (scripts/install-deps.sh --windows)"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r "$keyring" ] || unavailable "missing Debian package: debian-archive-keyring"

mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9   # one build at a time on this machine; the next one reuses it

# A private apt configuration: the machine's own mirrors (the URIs of its
# deb lines), as deb-src, with state and downloads in the cache. Nothing in
# /etc changes and no root is needed.
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
mirrors=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' 2>/dev/null |
            sort -u || true)
[ -n "$mirrors" ] || unavailable "apt knows no Debian mirror (no deb lines, or apt-get update never ran)"
: >"$apt_dir/sources.list"
while read -r uri suite; do
  [ -n "$uri" ] || continue
  echo "deb-src [signed-by=$keyring] $uri $suite main" >>"$apt_dir/sources.list"
done <<<"$mirrors"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir" -o "Dir::Cache::Archives=$apt_dir/archives"
          -o Debug::NoLocking=1 -o APT::Sandbox::User=root -o Acquire::Retries=2 -q)
if ! apt-get "${apt_opts[@]}" update >"$apt_dir/update.log" 2>&1; then
  ls "$apt_dir"/lists/*Sources* >/dev/null 2>&1 ||
    unavailable "apt-get update of the deb-src lists failed (see $apt_dir/update.log); needed: the source packages ${sources[*]}"
  echo "build-windows-deps: apt-get update failed; using the source index from the last run" >&2
fi

# The versions apt would fetch, and the toolchain's.
declare -A version
for p in "${sources[@]}"; do
  v=$(apt-get "${apt_opts[@]}" source --print-uris "$p" 2>/dev/null |
        sed -n "s/^'[^']*' ${p}_\(.*\)\.dsc [0-9].*/\1/p" | head -1)
  [ -n "$v" ] || unavailable "the source package $p is not in the deb-src index of $(tr '\n' ' ' <"$apt_dir/sources.list")"
  version[$p]=$v
done
toolchain=$(dpkg-query -W -f '${Package} ${Version}\n' gcc-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix \
              binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 mingw-w64-i686-dev mingw-w64-x86-64-dev \
              cmake 2>/dev/null || true)
key_text=$( (for p in "${sources[@]}"; do echo "$p ${version[$p]}"; done; echo "$toolchain"; echo "recipe $recipe") )
key=$(sha256sum <<<"$key_text" | cut -c1-16)
if [ "${1:-}" = --print-key ]; then
  echo "$key_text"
  echo "key $key"
  exit 0
fi

publish() {
  for t in "${triples[@]}"; do
    ln -sfn "builds/$key/$t" "$cache/$t.new"
    mv -T "$cache/$t.new" "$cache/$t"
  done
}
if [ -f "$cache/builds/$key/complete" ]; then
  publish
  echo "build-windows-deps: cached in $cache/builds/$key"
  exit 0
fi

rm -rf "$cache"/work-*   # what a build that failed or was stopped left
start=$(date +%s)
# Fetch the sources (apt checks them), then unpack them with Debian's
# patches. Some upstream signatures (.asc) are missing on mirrors; the
# build needs only the tarballs and the .dsc, whose checksums are
# checked here again before unpacking.
src=$cache/sources
mkdir -p "$src"
for p in "${sources[@]}"; do
  v=${version[$p]}
  dsc=$src/${p}_$v.dsc
  if [ ! -f "$dsc" ]; then
    (cd "$src" && apt-get "${apt_opts[@]}" source --download-only "$p" >"$src/$p.log" 2>&1) || true
    [ -f "$dsc" ] || unavailable "apt-get source $p failed (see $src/$p.log)"
  fi
  # Every tarball the .dsc lists must be here with its checksum.
  while read -r sum size file; do
    case "$file" in *.asc) continue ;; esac
    [ -f "$src/$file" ] || unavailable "apt-get source $p did not fetch $file (see $src/$p.log)"
    echo "$sum  $src/$file" | sha256sum -c --quiet - || { echo "build-windows-deps: $file: bad checksum" >&2; exit 1; }
  done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
done

work=$cache/work-$key
out=$cache/builds/$key
rm -rf "$work" "$out"
mkdir -p "$work/src" "$out"
declare -A dir
for p in "${sources[@]}"; do
  dir[$p]=$work/src/$p
  dpkg-source --no-check -x "$src/${p}_${version[$p]}.dsc" "${dir[$p]}" >"$work/$p-unpack.log" 2>&1 ||
    { cat "$work/$p-unpack.log" >&2; exit 1; }
done

# The DLLs import only system DLLs: the C runtime's helpers (libgcc,
# winpthread) go in statically. -ffp-contract=off and, on i686, SSE2
# arithmetic as for aswf.dll; no stack protector (it would need libssp).
build_triple() {
  local t=$1 prefix=$out/$1 b=$work/build-$1 flags
  case $t in
    i686-*) flags="-O2 -msse2 -mfpmath=sse -ffp-contract=off" ;;
    *) flags="-O2 -ffp-contract=off" ;;
  esac
  mkdir -p "$b" "$prefix"
  local toolchain_file=$b/toolchain.cmake
  cat >"$toolchain_file" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${t%%-*})
set(CMAKE_C_COMPILER $t-gcc-posix)
set(CMAKE_CXX_COMPILER $t-g++-posix)
set(CMAKE_RC_COMPILER $t-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$t $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_C_FLAGS_INIT "$flags")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static -Wl,--no-insert-timestamp")
EOF
  local cm=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix"
            -DCMAKE_INSTALL_LIBDIR=lib -Wno-dev)
  cmake_build() {  # name, source dir, options...
    local name=$1 s=$2
    shift 2
    { cmake -S "$s" -B "$b/$name" "${cm[@]}" "$@" &&
      cmake --build "$b/$name" -j$jobs && cmake --install "$b/$name"; } >"$b/$name.log" 2>&1 ||
      { tail -40 "$b/$name.log" >&2; echo "build-windows-deps: $name for $t failed (log: $b/$name.log)" >&2; return 1; }
  }
  configure_build() {  # name, source dir, options...
    local name=$1 s=$2
    shift 2
    mkdir -p "$b/$name"
    (cd "$b/$name" && "$s/configure" --host="$t" --prefix="$prefix" --disable-shared --enable-static \
       --disable-dependency-tracking CC="$t-gcc-posix" CFLAGS="$flags" CPPFLAGS=-D_FORTIFY_SOURCE=0 "$@" &&
       make -j$jobs && make install) >"$b/$name.log" 2>&1 ||
      { tail -40 "$b/$name.log" >&2; echo "build-windows-deps: $name for $t failed (log: $b/$name.log)" >&2; return 1; }
  }
  cmake_build libogg "${dir[libogg]}" -DBUILD_SHARED_LIBS=OFF -DINSTALL_DOCS=OFF
  cmake_build libvorbis "${dir[libvorbis]}" -DBUILD_SHARED_LIBS=OFF
  cmake_build flac "${dir[flac]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF \
    -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF -DWITH_OGG=ON
  # Opus's and LAME's release tarballs build with their configure scripts.
  configure_build opus "${dir[opus]}" --disable-doc --disable-extra-programs --disable-stack-protector
  cmake_build mpg123 "${dir[mpg123]}/ports/cmake" -DBUILD_SHARED_LIBS=OFF -DBUILD_PROGRAMS=OFF \
    -DBUILD_LIBOUT123=OFF -DNETWORK=OFF
  configure_build lame "${dir[lame]}" --disable-frontend --disable-decoder --disable-gtktest \
    --disable-analyzer-hooks
  cmake_build libsndfile "${dir[libsndfile]}" -DBUILD_SHARED_LIBS=ON -DENABLE_COMPATIBLE_LIBSNDFILE_NAME=ON \
    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF \
    -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON -DENABLE_STATIC_RUNTIME=ON -DINSTALL_MANPAGES=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_Speex=ON -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON \
    -DCMAKE_C_FLAGS="$flags -DFLAC__NO_DLL" -DCMAKE_C_STANDARD_LIBRARIES="-lshlwapi -lkernel32 -luser32 -ladvapi32"
  cmake_build libsdl2 "${dir[libsdl2]}" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
    -DSDL_RENDER=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF \
    -DSDL_POWER=OFF -DSDL_FILESYSTEM=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF
  # Stripped, as shipped; only system DLLs may be imported.
  local dll imports
  for dll in "$prefix/bin/libsndfile-1.dll" "$prefix/bin/SDL2.dll"; do
    [ -f "$dll" ] || { echo "build-windows-deps: $dll was not built" >&2; return 1; }
    "$t-strip" --strip-unneeded "$dll"
    imports=$("$t-objdump" -p "$dll" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' |
                grep -v -E '^(kernel32|msvcrt|user32|advapi32|ole32|oleaut32|shell32|winmm|imm32|setupapi|version|gdi32|shlwapi|ws2_32|cfgmgr32)\.dll$' || true)
    [ -z "$imports" ] || { echo "build-windows-deps: $dll imports $imports" >&2; return 1; }
  done
  rm -rf "$prefix/share/doc" "$prefix/share/man" "$prefix/share/aclocal" "$prefix/share/licenses"
}

# The notice and the licence texts shipped beside the DLLs.
write_licences() {
  local l=$out/licences
  mkdir -p "$l"
  cp "${dir[libsndfile]}/COPYING" "$l/libsndfile-COPYING.txt"
  cp "${dir[libogg]}/COPYING" "$l/libogg-COPYING.txt"
  cp "${dir[libvorbis]}/COPYING" "$l/libvorbis-COPYING.txt"
  cp "${dir[flac]}/COPYING.Xiph" "$l/flac-COPYING.Xiph.txt"
  cp "${dir[opus]}/COPYING" "$l/opus-COPYING.txt"
  cp "${dir[mpg123]}/COPYING" "$l/mpg123-COPYING.txt"
  cp "${dir[lame]}/COPYING" "$l/lame-COPYING.txt"
  cp "${dir[libsdl2]}/LICENSE.txt" "$l/libsdl2-LICENSE.txt"
  for p in "${sources[@]}"; do cp "${dir[$p]}/debian/copyright" "$l/$p-debian-copyright.txt"; done
  {
    echo "Libraries shipped beside aswf-render.exe and aswf-play.exe"
    echo
    echo "They were built by scripts/build-windows-deps.sh from these Debian source"
    echo "packages (apt-get source NAME=VERSION gives the corresponding source):"
    echo
    printf '  %-11s %-20s %s\n' libsndfile "${version[libsndfile]}" \
      "libsndfile-1.dll; LGPL 2.1 or later (libsndfile-COPYING.txt)"
    printf '  %-11s %-20s %s\n' mpg123 "${version[mpg123]}" \
      "linked into libsndfile-1.dll (MP3 in); LGPL 2.1 (mpg123-COPYING.txt)"
    printf '  %-11s %-20s %s\n' lame "${version[lame]}" \
      "linked into libsndfile-1.dll (MP3 out); LGPL 2 or later (lame-COPYING.txt)"
    printf '  %-11s %-20s %s\n' flac "${version[flac]}" \
      "libFLAC, linked into libsndfile-1.dll; BSD 3-clause (flac-COPYING.Xiph.txt)"
    printf '  %-11s %-20s %s\n' libvorbis "${version[libvorbis]}" \
      "linked into libsndfile-1.dll; BSD 3-clause (libvorbis-COPYING.txt)"
    printf '  %-11s %-20s %s\n' libogg "${version[libogg]}" \
      "linked into libsndfile-1.dll; BSD 3-clause (libogg-COPYING.txt)"
    printf '  %-11s %-20s %s\n' opus "${version[opus]}" \
      "linked into libsndfile-1.dll; BSD 3-clause (opus-COPYING.txt)"
    printf '  %-11s %-20s %s\n' libsdl2 "${version[libsdl2]}" "SDL2.dll; zlib licence (libsdl2-LICENSE.txt)"
    echo
    echo "Each package's debian/copyright is here too (NAME-debian-copyright.txt)."
    echo "libsndfile-1.dll may be replaced by another build of the same version"
    echo "with the same exports, as the LGPL allows; aswf-render.exe and"
    echo "aswf-play.exe load it by name."
  } >"$l/NOTICE.txt"
  # Windows line ends, for Notepad.
  sed -i 's/\r*$/\r/' "$l"/*.txt
  for t in "${triples[@]}"; do cp -r "$l" "$out/$t/licences"; done
}

echo "build-windows-deps: building ${sources[*]} for ${triples[*]} into $out (a few minutes, once)" >&2
for t in "${triples[@]}"; do
  build_triple "$t"
done
write_licences
echo "$key_text" >"$out/key.txt"
touch "$out/complete"
rm -rf "$work"
publish
# Builds under other keys are left to no one: keep the newest two.
ls -1t "$cache/builds" | tail -n +3 | while read -r old; do rm -rf "${cache:?}/builds/$old"; done
echo "build-windows-deps: built in $(($(date +%s) - start)) s, in $out"
exit 0
}
