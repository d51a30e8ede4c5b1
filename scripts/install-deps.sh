#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, when they
# are missing. As root it runs apt-get; otherwise it names what to install.
# Usage: scripts/install-deps.sh [--renderer | --fuzz | --windows | --web | --aarch64]...
#   (none)      the library, the renderer, the player and every test suite
#   --renderer  only what building the renderer needs (the demo)
#   --fuzz      what building the library's fuzz harnesses needs (clang, libFuzzer)
#   --windows   everything, plus mingw, Wine and the LLVM tools for the Windows DLLs
#   --web       the browser build and its tests: Emscripten, node and npm,
#               GoogleTest's sources, Chromium (may be given with the others)
#   --aarch64   only the cross build for Linux on 64-bit Arm and qemu to run it
set -euo pipefail

# Building the library and the renderer; libsndfile reads and writes the
# sound files the library does not.
renderer=(cmake ninja-build g++ pkg-config libsndfile1-dev)
# The player plays through SDL2; its tests run it under tmux.
player=(libsdl2-dev tmux)
# The test suites, benchmarks and the peer tools that make the renderer
# tests' inputs.
tests=(python3 libgtest-dev libgmock-dev googletest libbenchmark-dev sox libsox-fmt-all ffmpeg)
# The Python module's tests: numpy and pytest, soundfile (other sound files
# than WAVE) and Dask's distributed (aswf.batch), and offline pip installs
# into venvs (pip from python3-venv; the package's build backend needs
# neither setuptools nor wheel).
tests+=(python3-numpy python3-pytest python3-soundfile python3-distributed python3-venv)
# Headless Chromium, which the report page's tests load the page in.
tests+=(chromium)
# The formatting check of every C and C++ file (.clang-format), and groff,
# which formats the man pages without a warning (tests/tools).
tests+=(clang-format groff-base)
# The fuzz harnesses: clang 14 with libFuzzer and the sanitizers' runtimes,
# and llvm-symbolizer for their reports.
fuzz=(clang-14 llvm-14)
# mingw-w64 (i686 and x86_64), 32- and 64-bit Wine, and the LLVM tools that
# make and prove aswf.lib (llvm-dlltool, clang, lld-link).
windows=(g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64
         binutils-mingw-w64-x86-64 wine wine32:i386 wine64 llvm clang lld)
# What scripts/build-windows-deps.sh needs to fetch Debian's source
# packages of libsndfile, its codecs and SDL2 and build them for mingw
# (the Windows programs' DLLs): dpkg-source, make, the archives' unpackers.
windows+=(dpkg-dev make xz-utils bzip2 debian-archive-keyring)

# The browser build: Debian's Emscripten (clang, lld, binaryen and the acorn
# its optimiser needs), node and npm for the package and its tests, the
# GoogleTest sources its WebAssembly suites are built from, a native
# toolchain and GoogleTest for the native side of the comparisons, and
# Chromium with python3 (http.server) for the page's test.
web=(cmake ninja-build g++ emscripten nodejs python3 googletest libgtest-dev chromium)
# npm comes with some builds of nodejs and is a package of its own in Debian's.
command -v npm >/dev/null 2>&1 || web+=(npm)

# The aarch64 cross compiler, qemu-user and the cross C library, and the
# target's own libsndfile, GoogleTest and Google Benchmark from Debian's
# arm64 packages (multiarch), as a Debian cross build takes them; these pull
# in libc6:arm64, whose loader the tests then run with.
aarch64=(g++-aarch64-linux-gnu qemu-user libc6-arm64-cross
         libsndfile1-dev:arm64 libgtest-dev:arm64 libbenchmark-dev:arm64)

modes=("$@")
[ ${#modes[@]} -eq 0 ] && modes=("")
packages=()
# The architectures the foreign packages are for.
foreign=()
for mode in "${modes[@]}"; do
  case "$mode" in
    --renderer) packages+=("${renderer[@]}") ;;
    --fuzz) packages+=("${renderer[@]}" "${fuzz[@]}") ;;
    --windows) packages+=("${renderer[@]}" "${player[@]}" "${tests[@]}" "${windows[@]}"); foreign+=(i386) ;;
    --web) packages+=("${web[@]}") ;;
    --aarch64) packages+=("${aarch64[@]}"); foreign+=(arm64) ;;
    "") packages+=("${renderer[@]}" "${player[@]}" "${tests[@]}") ;;
    *) echo "usage: $0 [--renderer | --fuzz | --windows | --web | --aarch64]..." >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages: ${missing[*]}" >&2
  for arch in "${foreign[@]}"; do echo "first: sudo dpkg --add-architecture $arch" >&2; done
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

for arch in "${foreign[@]}"; do
  dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
done
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
