#!/usr/bin/env bash
# check_archives.sh DIR: unpacks each release archive of scripts/package.sh
# and checks what it holds.
#   tar.gz  exactly the expected files, the SONAME links, the renderer runs
#           from the unpacked tree, a C program builds with its pkg-config
#   .deb    its control fields and file list (dpkg-deb --contents), an
#           install into a scratch root with its own dpkg database (no
#           maintainer scripts run: they would call the real ldconfig),
#           the installed renderer runs
#   zip     exactly the expected files, each DLL and host for the right
#           machine, the .def as in the sources; when the mingw build trees
#           are there, their msvc-host.exe renders through each shipped DLL
#           under Wine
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
echo ".deb: $(wc -l <<<"$listed") files, unpacked into a scratch root, renderer runs"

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
  for f in aswf.dll aswf.lib libaswf.dll.a aswf.def; do win_files+=$'\n'"$a/$f"; done
  # Programs installed beside the DLL (the renderer, once it is built).
  for f in "$scratch/zip/$top/$a"/*.exe; do
    [ -e "$f" ] && win_files+=$'\n'"$a/$(basename "$f")"
  done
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
  cmp -s "$scratch/zip/$top/$a/aswf.def" "$root/src/aswf.def" || fail "zip: $a/aswf.def differs from src/aswf.def"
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
  fi
done
echo "zip: $(wc -l <<<"$listed") files"
