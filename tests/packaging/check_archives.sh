#!/usr/bin/env bash
# check_archives.sh [--no-aarch64] DIR: unpacks each release archive of
# scripts/package.sh and checks what it holds.
#   tar.gz  exactly the expected files, the SONAME links, the renderer (and
#           the x86-64 player) run from the unpacked tree, a C program
#           builds with its pkg-config; the man pages and the README are
#           the sources' (the man pages formatted by groff without a
#           warning), with every page of docs/ beside the README
#   .deb    its control fields and file list (dpkg-deb --contents), an
#           install into a scratch root with its own dpkg database (no
#           maintainer scripts run: they would call the real ldconfig),
#           the installed renderer runs, every library it needs is in the
#           package or comes from its Depends, man finds the man pages
#   the same for aarch64 (the tar.gz and the arm64 .deb), programs run
#           under qemu-aarch64, and the aarch64 renderer writes the same
#           bytes as the x86-64 one; --no-aarch64 when they were not made
#   zip     exactly the expected files (the README with docs/), each DLL
#           and renderer for the right machine, the .def as in the
#           sources; when the mingw build trees are there, their
#           msvc-host.exe renders through each shipped DLL under Wine, and
#           each shipped aswf-render.exe, run from its folder as unpacked,
#           writes the same bytes as the tar.gz's renderer; with the bridge
#           and the player, each arch's programs as unpacked read and write
#           FLAC and play in a Wine prefix made for them with nothing else
#           in it, and the licences name each library they ship
set -euo pipefail
aarch64=1
if [ "${1:-}" = --no-aarch64 ]; then
  aarch64=0
  shift
fi
dir=$(realpath "$1")
root=$(realpath "$(dirname "$0")/../..")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
version=$(sed -n 's/^#define ASWF_VERSION_\(MAJOR\|MINOR\|PATCH\) //p' "$root/include/aswf.h" | paste -sd.)
major=${version%%.*}

# Same list, whatever the order; prints both when they differ.
same_files() {
  local what=$1 expected=$2 actual=$3
  if [ "$(sort <<<"$expected")" != "$(sort <<<"$actual")" ]; then
    diff <(sort <<<"$expected") <(sort <<<"$actual") >&2 || true
    fail "$what: unexpected contents (< expected, > found)"
  fi
}
linux_files="bin/aswf-render
include/aswf.h
lib/libaswf.so
lib/libaswf.so.$major
lib/libaswf.so.$version
lib/pkgconfig/aswf.pc
lib/cmake/aswf/aswfConfig.cmake
lib/cmake/aswf/aswfConfigVersion.cmake
lib/cmake/aswf/aswfTargets.cmake
lib/cmake/aswf/aswfTargets-release.cmake
share/doc/aswf/LICENSE
share/doc/aswf/README.md
share/man/man1/aswf-render.1"
# The README ships with the pages it links to, and each program with its
# man page, as in the sources (which tests/tools keeps current).
docs=$(cd "$root" && find docs -name '*.md' | sort)
[ -n "$docs" ] || fail "no docs/*.md in $root"
linux_files+=$'\n'$(sed 's|^|share/doc/aswf/|' <<<"$docs")
# The player is in the x86-64 archives wherever the release tree built it
# (with SDL2, as scripts/test-all.sh installs it); a cross build has none.
player=yes
cache=$root/build/release/CMakeCache.txt
if [ -f "$cache" ] && ! grep -q '^ASWF_BUILD_PLAYER:BOOL=ON$' "$cache"; then player=no; fi

# The loader qemu starts comes from the same C library build as the
# libc.so.6 it loads: see cmake/aarch64-linux-gnu.cmake.
qemu_prefix=/usr/aarch64-linux-gnu
[ -e /lib/aarch64-linux-gnu/libc.so.6 ] && qemu_prefix=/
qemu=(qemu-aarch64 -L "$qemu_prefix")

# The tar.gz and the .deb of one machine. Programs of another machine run
# under its emulator (run), C programs build with its compiler (cc), and
# the libraries they need are found by its loader (ldd).
check_linux() {
  local machine=$1 arch=$2
  local run=() cc=cc ldd=(env -u LD_LIBRARY_PATH ldd)
  local files=$linux_files programs=(bin/aswf-render)
  if [ "$machine" = aarch64 ]; then
    run=("${qemu[@]}")
    cc=aarch64-linux-gnu-gcc
    ldd=("${run[@]}" /lib/ld-linux-aarch64.so.1 --list)
  elif [ "$player" = yes ]; then
    files+=$'\nbin/aswf-play\nshare/man/man1/aswf-play.1'
    programs+=(bin/aswf-play)
  fi
  # ---- tar.gz
  local tgz=$dir/aswf-$version-Linux-$machine.tar.gz
  [ -f "$tgz" ] || fail "no $tgz"
  local top=aswf-$version-Linux-$machine
  local listed
  listed=$(tar tzf "$tgz" | grep -v '/$' | sed "s|^$top/||")
  same_files "$(basename "$tgz")" "$files" "$listed"
  mkdir "$scratch/tgz-$machine"
  tar xzf "$tgz" -C "$scratch/tgz-$machine"
  local tree=$scratch/tgz-$machine/$top
  trees[$machine]=$tree
  [ "$(readlink "$tree/lib/libaswf.so.$major")" = "libaswf.so.$version" ] || fail "$machine tar.gz: libaswf.so.$major link"
  [ "$(readlink "$tree/lib/libaswf.so")" = "libaswf.so.$major" ] || fail "$machine tar.gz: libaswf.so link"
  readelf -d "$tree/lib/libaswf.so.$version" | grep -q "(SONAME) *Library soname: \[libaswf.so.$major\]" \
    || fail "$machine tar.gz: SONAME"
  local program
  for program in "${programs[@]}"; do
    env -u LD_LIBRARY_PATH "${run[@]}" "$tree/$program" --version >/dev/null \
      || fail "$machine tar.gz: $(basename "$program") does not run"
  done
  # shellcheck disable=SC2046
  "$cc" -o "$scratch/consumer-$machine" "$root/tests/install/consumer/consumer.c" \
    $(PKG_CONFIG_PATH=$tree/lib/pkgconfig pkg-config --cflags --libs aswf) -Wl,-rpath,"$tree/lib"
  "${run[@]}" "$scratch/consumer-$machine" "$scratch" >/dev/null || fail "$machine tar.gz: the consumer fails"
  local page
  for page in "$tree"/share/man/man1/*.1; do
    cmp -s "$page" "$root/man/$(basename "$page")" || fail "$machine tar.gz: $(basename "$page") differs from man/"
    [ -z "$(groff -man -Tutf8 -ww -z "$page" 2>&1)" ] || fail "$machine tar.gz: groff warns on $(basename "$page")"
  done
  cmp -s "$tree/share/doc/aswf/README.md" "$root/README.md" || fail "$machine tar.gz: README.md differs"
  echo "$machine tar.gz: $(wc -l <<<"$listed") files, renderer and consumer run, man pages and docs as in the sources"

  # ---- .deb
  local deb=$dir/aswf_${version}_$arch.deb
  [ -f "$deb" ] || fail "no $deb"
  [ "$(dpkg-deb -f "$deb" Package)" = aswf ] || fail "$arch .deb: Package"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$arch .deb: Version"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$arch .deb: Architecture"
  dpkg-deb -f "$deb" Depends | grep -q 'libstdc++6' || fail "$arch .deb: Depends"
  listed=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||')
  same_files "$(basename "$deb")" "$files" "$listed"
  local sroot=$scratch/root-$arch
  mkdir -p "$sroot/var/lib/dpkg/info" "$sroot/var/lib/dpkg/updates"
  touch "$sroot/var/lib/dpkg/status"
  if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    dpkg --root="$sroot" --add-architecture "$arch"
  fi
  dpkg --root="$sroot" --force-not-root --force-depends --unpack "$deb" >/dev/null 2>&1 \
    || fail "$arch .deb: dpkg --unpack into the scratch root"
  dpkg --root="$sroot" -s aswf | grep -q '^Status: install ok unpacked' || fail "$arch .deb: not recorded"
  [ "$(dpkg --root="$sroot" -L aswf | grep -c '^/usr/lib/libaswf.so')" = 3 ] || fail "$arch .deb: dpkg -L"
  # man finds the installed pages under /usr/share/man.
  for page in "$sroot"/usr/share/man/man1/*.1; do
    MANPATH=$sroot/usr/share/man man -w "$(basename "$page" .1)" >/dev/null 2>&1 \
      || fail "$arch .deb: man does not find $(basename "$page")"
  done
  grep -q ldconfig "$sroot/var/lib/dpkg/info/aswf.postinst" || fail "$arch .deb: the postinst does not run ldconfig"
  for program in "${programs[@]}"; do
    env -u LD_LIBRARY_PATH "${run[@]}" "$sroot/usr/$program" --version >/dev/null \
      || fail "$arch .deb: $(basename "$program") does not run"
  done
  # Every shared library that a program or library of the package needs is
  # in the package or comes from a package its Depends names: on a machine
  # that has only those, everything runs.
  local depends elf needed path package
  depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
  for elf in "${programs[@]/#/$sroot/usr/}" "$sroot/usr/lib/libaswf.so.$version"; do
    for needed in $(readelf -d "$elf" | sed -n 's/.*(NEEDED) *Shared library: \[\(.*\)\]/\1/p'); do
      [ -e "$sroot/usr/lib/$needed" ] && continue
      path=$("${ldd[@]}" "$elf" | awk -v n="$needed" '$1 == n {print $3}')
      [ -n "$path" ] || fail "$arch .deb: $(basename "$elf") needs $needed, which is not found"
      package=$(owner "$path")
      [ -n "$package" ] || fail "$arch .deb: no package owns $path"
      grep -qx "$package" <<<"$depends" \
        || fail "$arch .deb: $(basename "$elf") needs $needed from $package, which Depends does not name"
    done
  done
  echo "$arch .deb: $(wc -l <<<"$listed") files, unpacked into a scratch root, programs run, Depends complete"
}
owner() {
  local path=$1 candidate
  for candidate in "$path" "$(realpath "$(dirname "$path")")/$(basename "$path")"; do
    dpkg -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1 && return
  done
}

declare -A trees
check_linux x86_64 amd64
tgz_tree=${trees[x86_64]}
if [ $aarch64 = 1 ]; then
  check_linux aarch64 arm64
  # Plain WAVE input reaches the library directly, and tempo and key are
  # exact across builds: the two renderers write the same bytes.
  python3 - "$scratch/in.wav" <<'PY'
import struct, sys, wave
state, data = 1, bytearray()
for _ in range(2 * 30000):
    state = (state * 1103515245 + 12345) & 0x7FFFFFFF
    data += struct.pack('<h', (state >> 15) - 32768)
with wave.open(sys.argv[1], 'wb') as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(44100)
    w.writeframes(bytes(data))
PY
  for options in "--tempo 1.25" "--tempo 0.8 --pitch +3 --channels 1 --bits 8"; do
    read -r -a o <<<"$options"
    "${trees[x86_64]}/bin/aswf-render" -q "$scratch/in.wav" "$scratch/x86_64.wav" "${o[@]}" \
      || fail "x86_64 tar.gz: aswf-render fails on in.wav"
    "${qemu[@]}" "${trees[aarch64]}/bin/aswf-render" -q "$scratch/in.wav" \
      "$scratch/aarch64.wav" "${o[@]}" || fail "aarch64 tar.gz: aswf-render fails on in.wav"
    cmp -s "$scratch/x86_64.wav" "$scratch/aarch64.wav" \
      || fail "aarch64 tar.gz: aswf-render $options writes other bytes than the x86-64 one"
  done
  echo "aarch64 tar.gz: aswf-render renders as the x86-64 one does, under qemu"
fi

# ---- zip
zip=$dir/aswf-$version-windows.zip
[ -f "$zip" ] || fail "no $zip"
mkdir "$scratch/zip"
(cd "$scratch/zip" && cmake -E tar xf "$zip")
top=aswf-$version-windows
listed=$(cd "$scratch/zip/$top" && find . -type f | sed 's|^\./||')
win_files="README.md
LICENSE
include/aswf.h"
win_files+=$'\n'$docs
# The bridge's and the player's DLLs, with their licences, where
# scripts/build-windows-deps.sh built them for the mingw trees.
win_programs=(aswf.dll aswf-render.exe aswf.lib libaswf.dll.a aswf.def)
win_bridge=no win_player=no
grep -qs '^ASWF_RENDER_SNDFILE:BOOL=ON$' "$root/build/mingw32/CMakeCache.txt" && win_bridge=yes
grep -qs '^ASWF_BUILD_PLAYER:BOOL=ON$' "$root/build/mingw32/CMakeCache.txt" && win_player=yes
[ $win_bridge = yes ] && win_programs+=(libsndfile-1.dll)
[ $win_player = yes ] && win_programs+=(aswf-play.exe SDL2.dll)
for a in x86 x64; do
  for f in "${win_programs[@]}"; do win_files+=$'\n'"$a/$f"; done
done
if [ $win_bridge = yes ] || [ $win_player = yes ]; then
  win_files+=$'\n'"licences/NOTICE.txt"
  for f in libsndfile-COPYING libogg-COPYING libvorbis-COPYING flac-COPYING.Xiph opus-COPYING \
           mpg123-COPYING lame-COPYING libsdl2-LICENSE; do
    win_files+=$'\n'"licences/$f.txt"
  done
  for p in libogg libvorbis flac opus mpg123 lame libsndfile libsdl2; do
    win_files+=$'\n'"licences/$p-debian-copyright.txt"
  done
  notice=$scratch/zip/$top/licences/NOTICE.txt
  for p in libsndfile mpg123 lame flac libvorbis libogg opus libsdl2; do
    grep -q "^  $p  *[0-9]" "$notice" || fail "zip: licences/NOTICE.txt does not name $p and its version"
  done
  grep -q 'LGPL' "$notice" && grep -q 'zlib' "$notice" || fail "zip: licences/NOTICE.txt names no licence"
fi
same_files "$(basename "$zip")" "$win_files" "$listed"
for a in x86 x64; do
  case $a in
    x86) tool=i686-w64-mingw32 format=pei-i386 tree=$root/build/mingw32 ;;
    x64) tool=x86_64-w64-mingw32 format=pei-x86-64 tree=$root/build/mingw64 ;;
  esac
  for f in "$scratch/zip/$top/$a"/*.dll "$scratch/zip/$top/$a"/*.exe; do
    [ -e "$f" ] || continue
    "$tool-objdump" -f "$f" | grep -q "file format $format" || fail "zip: $a/$(basename "$f") is not $format"
  done
  cmp -s "$scratch/zip/$top/$a/aswf.def" "$root/src/api/aswf.def" || fail "zip: $a/aswf.def differs from src/api/aswf.def"
  # The stripped DLL as shipped, loaded through aswf.lib.
  if [ -x "$tree/tests/host/msvc-host.exe" ] && [ -f "$tree/tests/host/windows-work/stereo16.wav" ]; then
    run=$scratch/run-$a
    mkdir "$run"
    cp "$scratch/zip/$top/$a/aswf.dll" "$tree/tests/host/msvc-host.exe" "$tree/tests/host/windows-work/stereo16.wav" "$run/"
    wine=(env -u WINEARCH wine)
    [ $a = x64 ] && wine=(env WINEARCH=win64 /usr/lib/wine/wine64)
    (cd "$run" && env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$tree/wineprefix" WINEDEBUG=-all \
       WINEDLLOVERRIDES=winedbg.exe=d "${wine[@]}" msvc-host.exe stereo16.wav \
       </dev/null >/dev/null 2>&1) || fail "zip: $a/aswf.dll fails the msvc host"
    echo "zip: $a/aswf.dll renders through aswf.lib under Wine"
    # The renderer beside the DLL, as a user runs it: no WINEPATH.
    cp "$scratch/zip/$top/$a/aswf-render.exe" "$run/"
    [ $win_bridge = yes ] && cp "$scratch/zip/$top/$a/libsndfile-1.dll" "$run/"
    "$tgz_tree/bin/aswf-render" -q "$run/stereo16.wav" "$scratch/linux-$a.wav" --tempo 1.25 \
      || fail "tar.gz: aswf-render fails on stereo16.wav"
    (cd "$run" && env -u DISPLAY -u WAYLAND_DISPLAY -u WINEPATH WINEPREFIX="$tree/wineprefix" \
       WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d "${wine[@]}" aswf-render.exe -q stereo16.wav \
       out.wav --tempo 1.25 </dev/null >/dev/null 2>&1) || fail "zip: $a/aswf-render.exe fails"
    cmp -s "$run/out.wav" "$scratch/linux-$a.wav" \
      || fail "zip: $a/aswf-render.exe and the Linux renderer differ"
    echo "zip: $a/aswf-render.exe renders as the Linux renderer does, under Wine"
  fi
done

# The programs as unpacked, run from their folder in a Wine prefix made
# for this alone, with nothing installed in it: a FLAC in and out through
# the bridge, and a timed play through SDL's disk driver.
if [ $win_bridge = yes ] || [ $win_player = yes ]; then
  "$tgz_tree/bin/aswf-render" -q "$root/build/mingw32/tests/host/windows-work/stereo16.wav" \
    "$scratch/in.flac" || fail "tar.gz: aswf-render cannot write FLAC"
  "$tgz_tree/bin/aswf-render" -q "$scratch/in.flac" "$scratch/linux-flac.wav" --tempo 1.25 \
    || fail "tar.gz: aswf-render cannot read FLAC"
fi
for a in x86 x64; do
  [ $win_bridge = yes ] || [ $win_player = yes ] || break
  folder=$scratch/zip/$top/$a
  prefix=$scratch/clean-prefix-$a
  wine=(env -u WINEARCH wine)
  [ $a = x64 ] && wine=(env WINEARCH=win64 /usr/lib/wine/wine64)
  clean=(env -u DISPLAY -u WAYLAND_DISPLAY -u WINEPATH WINEPREFIX="$prefix" WINEDEBUG=-all
         WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml=")
  "${clean[@]}" "${wine[@]}" wineboot -i >/dev/null 2>&1 || fail "cannot make a Wine prefix in $prefix"
  cp "$scratch/in.flac" "$folder/"
  if [ $win_bridge = yes ]; then
    (cd "$folder" && "${clean[@]}" "${wine[@]}" aswf-render.exe -q in.flac out.flac --tempo 1.25 \
       </dev/null >/dev/null 2>&1) || fail "zip: $a/aswf-render.exe fails on a FLAC in a clean prefix"
    "$tgz_tree/bin/aswf-render" -q "$folder/out.flac" "$scratch/windows-flac.wav" \
      || fail "tar.gz: aswf-render cannot read $a/aswf-render.exe's FLAC"
    # Read back with neither setting changed: the codes as written.
    "$tgz_tree/bin/aswf-render" -q "$scratch/linux-flac.wav" "$scratch/linux-again.wav"
    cmp -s "$scratch/windows-flac.wav" "$scratch/linux-again.wav" \
      || fail "zip: $a/aswf-render.exe's FLAC holds other codes than the Linux renderer's"
    echo "zip: $a/aswf-render.exe reads and writes FLAC in a clean Wine prefix"
  fi
  if [ $win_player = yes ]; then
    (cd "$folder" && "${clean[@]}" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=play.raw \
       "${wine[@]}" aswf-play.exe in.flac --seconds 1 </dev/null >/dev/null 2>"$scratch/play-$a.err") \
      || { cat "$scratch/play-$a.err" >&2; fail "zip: $a/aswf-play.exe fails in a clean prefix"; }
    [ "$(stat -c %s "$folder/play.raw")" -ge $((44100 * 4)) ] \
      || fail "zip: $a/aswf-play.exe played less than a second"
    echo "zip: $a/aswf-play.exe plays in a clean Wine prefix"
  fi
  env WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
done
echo "zip: $(wc -l <<<"$listed") files"
