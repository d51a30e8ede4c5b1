#!/usr/bin/env bash
# Builds the browser package into build/web/: the library compiled to
# WebAssembly with the JavaScript package around it (build/web/package/,
# the npm package as it installs, with the karaoke page in player/) and its
# tarball, build/web/aswf-VERSION.tgz, which `npm install` takes offline.
# Installs Emscripten, node and npm first when they are missing (as root).
#   scripts/build-web.sh          build
#   scripts/build-web.sh --test   build, then run the web tests (ctest)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --web
if [ "${1:-}" = --test ]; then
  cmake --workflow --preset web
else
  cmake --preset web
  cmake --build --preset web
fi
tarball=$(ls build/web/aswf-*.tgz)
echo "package: build/web/package (the page: cd build/web/package && python3 -m http.server, then http://localhost:8000/player/)"
echo "tarball: $tarball"
