#!/usr/bin/env bash
# check_archives.sh DIR: unpacks each release archive of scripts/package.sh
# and checks what it holds.
#   tar.gz  exactly the expected files, the SONAME links, the renderer runs
#           from the unpacked tree, a C program builds with its pkg-config
#   .deb    its control fields and file list (dpkg-deb --contents), an
#           install into a scratch root with its own dpkg database (no
#           maintainer scripts run: they would call the real ldconfig),
#           the installed renderer runs
#   zip     exactly the expected files, each DLL and renderer for the right
#           machine, the .def as in the sources; when the mingw build trees
#           are there, their msvc-host.exe renders through each shipped DLL
#           under Wine, and each shipped aswf-render.exe, run from its
#           folder as unpacked, writes the same bytes as the tar.gz's
#           renderer
set -euo pipefail
dir=$(realpath "$1")
root=$(realpath "$(dirname "$0")/../..")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
version=$(sed -n 's/^#define ASWF_VERSION_\(MAJOR\|MINOR\|PATCH\) //p' "$root/include/aswf.h" | paste -sd.)
major=${version%%.*}
arch=$(dpkg --print-architecture)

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
share/doc/aswf/README.md"

# ---- tar.gz
tgz=$dir/aswf-$version-Linux-x86_64.tar.gz
[ -f "$tgz" ] || fail "no $tgz"
top=aswf-$version-Linux-x86_64
listed=$(tar tzf "$tgz" | grep -v '/$' | sed "s|^$top/||")
same_files "$(basename "$tgz")" "$linux_files" "$listed"
mkdir "$scratch/tgz"
tar xzf "$tgz" -C "$scratch/tgz"
tree=$scratch/tgz/$top
tgz_tree=$tree
[ "$(readlink "$tree/lib/libaswf.so.$major")" = "libaswf.so.$version" ] || fail "tar.gz: libaswf.so.$major link"
[ "$(readlink "$tree/lib/libaswf.so")" = "libaswf.so.$major" ] || fail "tar.gz: libaswf.so link"
objdump -p "$tree/lib/libaswf.so.$version" | grep -q "SONAME *libaswf.so.$major\$" || fail "tar.gz: SONAME"
env -u LD_LIBRARY_PATH "$tree/bin/aswf-render" --help >/dev/null || fail "tar.gz: aswf-render does not run"
PKG_CONFIG_PATH=$tree/lib/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
cc -o "$scratch/consumer" "$root/tests/install/consumer/consumer.c" $(pkg-config --cflags --libs aswf) \
  -Wl,-rpath,"$tree/lib"
"$scratch/consumer" "$scratch" >/dev/null || fail "tar.gz: the consumer fails"
unset PKG_CONFIG_PATH
echo "tar.gz: $(wc -l <<<"$listed") files, renderer and consumer run"

# ---- .deb
deb=$dir/aswf_${version}_$arch.deb
[ -f "$deb" ] || fail "no $deb"
[ "$(dpkg-deb -f "$deb" Package)" = aswf ] || fail ".deb: Package"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail ".deb: Version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail ".deb: Architecture"
dpkg-deb -f "$deb" Depends | grep -q 'libstdc++6' || fail ".deb: Depends"
listed=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||')
same_files "$(basename "$deb")" "$linux_files" "$listed"
sroot=$scratch/root
mkdir -p "$sroot/var/lib/dpkg/info" "$sroot/var/lib/dpkg/updates"
touch "$sroot/var/lib/dpkg/status"
dpkg --root="$sroot" --force-not-root --force-depends --unpack "$deb" >/dev/null 2>&1 \
  || fail ".deb: dpkg --unpack into the scratch root"
dpkg --root="$sroot" -s aswf | grep -q '^Status: install ok unpacked' || fail ".deb: not recorded"
[ "$(dpkg --root="$sroot" -L aswf | grep -c '^/usr/lib/libaswf.so')" = 3 ] || fail ".deb: dpkg -L"
grep -q ldconfig "$sroot/var/lib/dpkg/info/aswf.postinst" || fail ".deb: the postinst does not run ldconfig"
env -u LD_LIBRARY_PATH "$sroot/usr/bin/aswf-render" --help >/dev/null || fail ".deb: aswf-render does not run"
# Every shared library that a program or library of the package needs is
# in the package or comes from a package its Depends names: on a machine
# that has only those, everything runs.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
owner() {
  local path=$1 candidate
  for candidate in "$path" "$(realpath "$(dirname "$path")")/$(basename "$path")"; do
    dpkg -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1 && return
  done
}
for elf in "$sroot/usr/bin/aswf-render" "$sroot/usr/lib/libaswf.so.$version"; do
  for needed in $(objdump -p "$elf" | awk '$1 == "NEEDED" {print $2}'); do
    [ -e "$sroot/usr/lib/$needed" ] && continue
    path=$(env -u LD_LIBRARY_PATH ldd "$elf" | awk -v n="$needed" '$1 == n {print $3}')
    [ -n "$path" ] || fail ".deb: $(basename "$elf") needs $needed, which is not found"
    package=$(owner "$path")
    [ -n "$package" ] || fail ".deb: no package owns $path"
    grep -qx "$package" <<<"$depends" \
      || fail ".deb: $(basename "$elf") needs $needed from $package, which Depends does not name"
  done
done
echo ".deb: $(wc -l <<<"$listed") files, unpacked into a scratch root, renderer runs, Depends complete"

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
for a in x86 x64; do
  for f in aswf.dll aswf-render.exe aswf.lib libaswf.dll.a aswf.def; do win_files+=$'\n'"$a/$f"; done
done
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
echo "zip: $(wc -l <<<"$listed") files"
