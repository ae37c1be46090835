#!/usr/bin/env bash
# File operations of the grid's thumbnail jobs per photo, made and present, counted by strace on
# bench_thumbs' BM_ThumbnailFileOperations: every system call between the phase's markers that
# names a file or folder under the benchmark's photo folder (paths, and descriptors shown with -y).
#   BUILD_DIR  build folder (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
command -v strace >/dev/null || { echo "strace missing"; exit 1; }
TRACE=$(mktemp)
trap 'rm -f "$TRACE"' EXIT
strace -f -y -qq -o "$TRACE" "$BUILD_DIR/bench/bench_thumbs" \
  --benchmark_filter=BM_ThumbnailFileOperations >/dev/null 2>&1
# The photo folder: the one the first photo was written into.
DIR=$(grep -m1 -o '"/tmp/[^"]*/p000.jpg"' "$TRACE" | sed 's|/p000.jpg"||; s|"||')
PHOTOS=24
for phase in made present; do
  awk -v b="zsv-bench-thumbs-$phase-begin" -v e="zsv-bench-thumbs-$phase-end" -v dir="$DIR" \
      -v n="$PHOTOS" -v phase="$phase" '
    index($0, b) { on = 1; next }
    index($0, e) { on = 0; next }
    # A call interrupted by another thread is counted once, where it starts.
    on && index($0, dir) && $2 != "<..." {
      line = $0; sub(/^[0-9]+ +/, "", line); call = line; sub(/\(.*/, "", call)
      if (call ~ /^(stat|lstat|fstat|newfstatat|statx)$/) k = "stat"
      else if (call ~ /^(open|openat)$/) k = "open"
      else if (call ~ /^(read|pread64)$/) k = "read"
      else k = call
      count[k]++; total++
    }
    END {
      printf "%s: %.2f file operations per photo (", phase, total / n
      sep = ""
      for (k in count) { printf "%s%s %.2f", sep, k, count[k] / n; sep = ", " }
      print ")"
    }' "$TRACE"
done
