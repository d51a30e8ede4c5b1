#!/usr/bin/env bash
# Checks that every C and C++ file of the repository (or the files and
# folders given) follows .clang-format, changing nothing; build trees and
# npm's node_modules are left out. A file that fails is named with the first
# lines at issue; run clang-format -i on it to fix it.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter="${CLANG_FORMAT:-clang-format}"
if ! command -v "$formatter" >/dev/null; then
  echo "check-format: $formatter not found (Debian package clang-format)" >&2
  exit 1
fi
[ $# -gt 0 ] || set -- .
mapfile -d '' files < <(find "$@" \( -path ./build -o -path './build/*' -o -name '.?*' -o -name node_modules \) -prune \
  -o -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
failed=()
for f in "${files[@]}"; do
  "$formatter" --dry-run -Werror "$f" 2>/dev/null || failed+=("$f")
done
if [ ${#failed[@]} -gt 0 ]; then
  for f in "${failed[@]}"; do
    echo "check-format: $f is not formatted:" >&2
    "$formatter" --dry-run "$f" 2>&1 | head -n 6 >&2 || true
  done
  echo "check-format: ${#failed[@]} of ${#files[@]} files need clang-format -i" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
