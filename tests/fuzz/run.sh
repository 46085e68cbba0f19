#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build (see CMakeLists.txt here) over a copy of its seed
# corpus. Without SECONDS the run is short and repeatable (a fixed seed and a fixed number of
# inputs, for CI); with SECONDS each target fuzzes that long, and new inputs are kept in WORK.
#   tests/fuzz/run.sh BUILD_DIR [SECONDS [WORK]]
set -euo pipefail
build="$1"
seconds="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
work="${3:-$(mktemp -d)}"
[ -n "${3:-}" ] || trap 'rm -rf "$work"' EXIT
runs="${FUZZ_RUNS:-4000}"

failed=0
passed=0
for t in codec config json relay gltf peer gear layout; do
  mkdir -p "$work/$t"
  cp -n "$here/corpus/$t"/* "$work/$t"/ 2>/dev/null || true
  if [ -n "$seconds" ]; then
    limit=(-max_total_time="$seconds")
  else
    limit=(-seed=1 -runs="$runs" -max_total_time=120)
  fi
  if "$build/bin/fuzz_$t" "${limit[@]}" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$work/crash-$t-" "$work/$t" >"$work/$t.log" 2>&1; then
    echo "fuzz $t: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$t.log" | tail -1)"
    passed=$((passed + 1))
  else
    echo "fuzz $t: FAILED"
    tail -n 60 "$work/$t.log"
    mkdir -p "$build/fuzz-artifacts"
    cp "$work"/crash-"$t"-* "$build/fuzz-artifacts/" 2>/dev/null || true
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
