#!/usr/bin/env bash
# wine_session.sh start|stop: one Wine prefix and one persistent wineserver
# for a whole ctest run. The prefix ($WINEPREFIX) is created once per build
# tree. Without a server that outlives the tests, every Wine test would start
# its own, which inherits the test's output pipe, so ctest would wait about
# 2 s per test for it to exit; hence all output here goes to /dev/null.
# WINE names the loader (default: wine); a 64-bit prefix needs wine64 and
# WINEARCH=win64.
set -euo pipefail
: "${WINEPREFIX:?}"
wine="${WINE:-wine}"
case "${1:-}" in
  start)
    quiet() { "$@" </dev/null >/dev/null 2>&1; }
    mkdir -p "$WINEPREFIX"
    # Persistent, but gone two minutes after the last client should the
    # stop step never run. A server left from another session of this
    # prefix is replaced.
    if ! quiet wineserver -p120; then
      quiet wineserver -k || true
      quiet wineserver -w || true
      quiet wineserver -p120
    fi
    if [ ! -f "$WINEPREFIX/.aswf-ready" ]; then
      # No Mono or Gecko installers; creating a prefix talks on stderr.
      WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml=" quiet "$wine" wineboot -i
      touch "$WINEPREFIX/.aswf-ready"
    fi
    # Starts Wine's own services under that server.
    quiet "$wine" cmd /c exit 0
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
