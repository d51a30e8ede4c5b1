#!/usr/bin/env bash
# Runs a fuzz campaign: builds the harnesses (the fuzz preset, clang with
# address and undefined sanitizers), then runs each for SECONDS with WORKERS
# processes from the committed corpus, and prints for each its runs, runs
# per second per worker and the coverage its corpus reaches: libFuzzer's
# edges, and the lines of each folder of src/ from a replay of the corpus
# through a build with source-based coverage (the fuzz-coverage preset; the
# whole report goes to coverage.txt beside the corpus).
# Usage: scripts/fuzz.sh [SECONDS] [WORKERS] [HARNESS...]
#   SECONDS  per harness (default 600); WORKERS processes (default 4)
#   HARNESS  header, script, cut, or all three (default): one after the other
# With ASWF_FUZZ_RESUME=1 a harness goes on from the corpus its last campaign
# left (whose logs move to logs.N/) instead of the committed corpus. With
# ASWF_FUZZ_EXCLUDE=GLOB the committed inputs whose names match are left out
# of the campaign: a regression input for a fault not yet fixed stops every
# worker at its first run.
# Everything goes to build/fuzz/campaign/HARNESS: corpus/ (the committed
# corpus plus what this campaign found), logs/ (one log per worker) and
# artifacts/ (inputs that broke a promise, crashed, leaked or timed out:
# each becomes a regression test once it is copied into fuzz/corpus/HARNESS
# with its fix). Nothing is written to the temporary folder. To keep what a
# campaign found, minimised:
#   build/fuzz/fuzz/aswf_fuzz_HARNESS -merge=1 fuzz/corpus/HARNESS build/fuzz/campaign/HARNESS/corpus
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds="${1:-600}"
workers="${2:-4}"
shift $(($# < 2 ? $# : 2))
harnesses=("$@")
[ ${#harnesses[@]} -eq 0 ] && harnesses=(header script cut)
for h in "${harnesses[@]}"; do
  case "$h" in header | script | cut) ;; *) echo "unknown harness '$h': header, script or cut" >&2; exit 2 ;; esac
done

scripts/install-deps.sh --fuzz
for preset in fuzz fuzz-coverage; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j4 >/dev/null
done

for harness in "${harnesses[@]}"; do
  bin="$root/build/fuzz/fuzz/aswf_fuzz_$harness"
  dir="$root/build/fuzz/campaign/$harness"
  if [ "${ASWF_FUZZ_RESUME:-0}" = 1 ] && [ -d "$dir/corpus" ]; then
    n=1
    while [ -e "$dir/logs.$n" ]; do n=$((n + 1)); done
    mv "$dir/logs" "$dir/logs.$n"
    mkdir -p "$dir/logs" "$dir/artifacts" "$dir/tmp"
  else
    rm -rf "$dir"
    mkdir -p "$dir/corpus" "$dir/logs" "$dir/artifacts" "$dir/tmp"
    for input in "$root/fuzz/corpus/$harness/"*; do
      [ -n "${ASWF_FUZZ_EXCLUDE:-}" ] && [[ $(basename "$input") == $ASWF_FUZZ_EXCLUDE ]] && continue
      cp "$input" "$dir/corpus/"
    done
  fi
  echo "$harness: $workers workers for $seconds s from $(ls "$dir/corpus" | wc -l) inputs"
  # Each worker is one job; the workers share the corpus folder and pick up
  # each other's finds. The scheduler weighs inputs by their cost, so that
  # the cheap ones (most of every corpus) are mutated more often than a
  # header that makes the library commit a 160 MB window.
  (cd "$dir/logs" && TMPDIR="$dir/tmp" "$bin" "$dir/corpus" -jobs="$workers" -workers="$workers" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
    -entropic_scale_per_exec_time=1 -dict="$root/fuzz/$harness.dict" \
    -artifact_prefix="$dir/artifacts/" >/dev/null 2>&1) || true

  runs=0
  for log in "$dir"/logs/fuzz-*.log; do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    runs=$((runs + ${n:-0}))
  done
  # The coverage of the corpus as it stands, from one pass over it.
  pass=$(cd "$dir/logs" && TMPDIR="$dir/tmp" "$bin" "$dir/corpus" -runs=0 2>&1 || true)
  edges=$(echo "$pass" | sed -n 's/.*Loaded [0-9]* modules *(\([0-9]*\) inline 8-bit counters).*/\1/p' |
          awk '{ sum += $1 } END { print sum }')
  inited=$(echo "$pass" | grep -m1 'INITED' || true)
  cov=$(echo "$inited" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$inited" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
  corp=$(echo "$inited" | sed -n 's/.*corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p')
  found=$(ls "$dir/artifacts" | wc -l)

  # Lines of src/ that the corpus reaches, folder by folder.
  coverage="$root/build/fuzz-coverage"
  rm -rf "$dir/profile"
  mkdir -p "$dir/profile"
  (cd "$dir/logs" && LLVM_PROFILE_FILE="$dir/profile/%p.profraw" TMPDIR="$dir/tmp" \
    "$coverage/fuzz/aswf_fuzz_$harness" "$dir/corpus" -runs=0 >/dev/null 2>&1) || true
  llvm-profdata-14 merge -o "$dir/profile/merged.profdata" "$dir"/profile/*.profraw
  llvm-cov-14 report "$coverage/src/libaswf.so" -instr-profile="$dir/profile/merged.profdata" \
    >"$dir/coverage.txt"
  lines=$(awk -v root="$root/" '
    { file = $1; if (index(file, root) == 1) file = substr(file, length(root) + 1) }
    file ~ /^src\// {
      folder = file; sub(/^src\//, "", folder); sub(/\/.*/, "", folder)
      lines[folder] += $8; missed[folder] += $9; all += $8; allMissed += $9
    }
    END {
      for (f in lines) printf "%s %.1f %%\n", f, 100 * (lines[f] - missed[f]) / lines[f]
      printf "~all %.1f %%\n", 100 * (all - allMissed) / all
    }' "$dir/coverage.txt" | sort | sed 's/^~//' | paste -sd, | sed 's/,/, /g')
  rm -rf "$dir/profile"
  rmdir "$dir/tmp" 2>/dev/null || true
  echo "$harness: $runs runs, $((runs / (seconds * workers))) runs/s/worker," \
       "coverage $cov of $edges edges ($ft features), corpus $corp, $found artifacts"
  echo "$harness: lines of src/ reached: $lines"
  [ "$found" -eq 0 ] || ls "$dir/artifacts"
done
