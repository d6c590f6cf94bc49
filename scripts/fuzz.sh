#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan, UBSan) and runs every fuzz target for a short
# time over a copy of its seed corpus. Any crash, leak, sanitizer report or hang fails the run;
# its input is printed (hex) and kept as build/fuzz/findings/<target>-crash-*.
#   FUZZ_SECONDS   seconds per target (default 20)
#   FUZZ_TARGETS   space-separated target names to run (default all); as many run at once as
#                  there are cores
#   FUZZ_WHOLE_TREE=1  build every target of the tree with clang, not only the fuzzers
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
jobs=$(nproc 2>/dev/null || echo 2)

source scripts/stage.sh
stage fuzz-configure cmake --preset fuzz
# The fuzz targets and what they load; FUZZ_WHOLE_TREE=1 builds everything (the whole tree
# compiles with clang too), which doubles the build time of a CI run.
if [ "${FUZZ_WHOLE_TREE:-0}" = 1 ]; then
  stage fuzz-build cmake --build --preset fuzz -j "$jobs"
else
  stage fuzz-build cmake --build --preset fuzz -j "$jobs" --target fuzzers
fi
runs_start=$(date +%s)

root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=build/fuzz/findings
mkdir -p "$findings"

targets=${FUZZ_TARGETS:-$(cd build/fuzz/fuzz && ls fuzz_*)}

# One target's run; its exit status goes to $work/NAME.status. Each target is one process on one
# core, so as many run at once as there are cores.
run_target() {
  local name=$1 corpus="$work/$1" status=0
  mkdir -p "$corpus"
  cp tests/fuzz/seeds/"$name"/* "$corpus"/
  # Run from a folder of its own, where libFuzzer's own files land; the targets that write files
  # put them in a folder of their own under $TMPDIR or /dev/shm, removed when they end.
  mkdir -p "$work/run-$name"
  (cd "$work/run-$name" && "$root/build/fuzz/fuzz/$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$root/$findings/$name-" "$corpus") >"$work/$name.log" 2>&1 || status=$?
  echo "$status" >"$work/$name.status"
}

running=0
for name in $targets; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
wait

failed=()
for name in $targets; do
  log="$work/$name.log"
  status=$(cat "$work/$name.status" 2>/dev/null || echo 1)
  echo "=== $name: $seconds s over $(ls tests/fuzz/seeds/"$name" | wc -l) seeds"
  # The start, the coverage reached and the totals; the whole report when it failed.
  grep -E '^INFO: (Seed|Loaded [0-9]+ modules|[0-9]+ files found)|INITED|DONE|^Done|^stat::' "$log" || true
  if [ "$status" -ne 0 ]; then
    echo "--- $name FAILED (exit $status):"
    tail -n 80 "$log"
    for artifact in "$findings/$name"-*; do
      [ -f "$artifact" ] || continue
      echo "--- input $artifact:"
      od -A x -t x1z -v "$artifact" | head -n 64
    done
    failed+=("$name")
  fi
done

echo "=== stage fuzz-runs: $(( $(date +%s) - runs_start )) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}"
  exit 1
fi
echo "every fuzz target ran clean"
