#!/usr/bin/env bash
# The thumbnail pipeline side by side with vipsthumbnail (Debian's libvips-tools), on the same
# generated photos in the same run:
#   1. the main window showing a fresh page of 24 photos (12-20 MP, every third progressive):
#      longest window-thread gap, and time until the panels on screen are drawn, against one
#      vipsthumbnail process over the same on-screen files;
#   2. "zolscanctl thumbs" over 100 photos against one vipsthumbnail process over them;
#   3. a repaint of 72 panels whose thumbnails are cached, with the file-system calls made while
#      it runs counted by strace (when installed).
#   BUILD_DIR  build folder (default build)     REPS  repetitions of the timed commands (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build}"
REPS="${REPS:-3}"
command -v vipsthumbnail >/dev/null || { echo "vipsthumbnail missing (apt-get install libvips-tools)"; exit 1; }
cmake --build "$BUILD_DIR" -j2 --target bench_thumbs bench_app zolscanctl >/dev/null
BENCH="$BUILD_DIR/bench/bench_thumbs"
CTL="$BUILD_DIR/bin/zolscanctl"

DATA=$(mktemp -d)
trap 'rm -rf "$DATA"' EXIT
echo "compare-thumbs: generating 100 photos"
"$BENCH" --generate "$DATA/p100" 100
mkdir -p "$DATA/p24"
for f in $(ls "$DATA/p100" | head -24); do ln -s "$DATA/p100/$f" "$DATA/p24/$f"; done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Wall-clock milliseconds of a command.
wall_ms() {
  local s e
  s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N)
  echo $(( (e - s) / 1000000 ))
}

echo "== window: fresh page of 24, shown and scrolled (medians of 3 runs)"
OUT=$(ZSV_BENCH_PHOTOS="$DATA/p24" "$BENCH" --benchmark_counters_tabular=true 2>&1 | tee /dev/stderr)
ONSCREEN=$(echo "$OUT" | sed -n 's/^on-screen photos: \([0-9]*\).*/\1/p' | tail -1)
VISIBLE_MS=$(echo "$OUT" | sed -n 's/.*visible_ms=\([0-9.]*\).*/\1/p' | tail -1)
mkdir -p "$DATA/vips"
FILES=()
for f in $(ls "$DATA/p24" | head -"$ONSCREEN"); do FILES+=("$DATA/p24/$f"); done
VIPS_VISIBLE=$(for ((r = 0; r < REPS; r++)); do
  rm -f "$DATA"/vips/*; wall_ms vipsthumbnail --size 180x120 -o "$DATA/vips/%s.jpg[Q=90]" "${FILES[@]}"
done | median)
echo "on-screen thumbnails drawn: window ${VISIBLE_MS} ms; vipsthumbnail over the same ${ONSCREEN} files ${VIPS_VISIBLE} ms"

echo "== zolscanctl thumbs over 100 photos"
OURS=$(for ((r = 0; r < REPS; r++)); do
  rm -rf "$DATA/p100/miniature"; wall_ms "$CTL" thumbs "$DATA/p100"
done | median)
VIPS=$(for ((r = 0; r < REPS; r++)); do
  rm -f "$DATA"/vips/*; wall_ms vipsthumbnail --size 180x120 -o "$DATA/vips/%s.jpg[Q=90]" "$DATA"/p100/*.jpg
done | median)
echo "zolscanctl thumbs: ${OURS} ms; vipsthumbnail: ${VIPS} ms; ratio $(awk -v a="$OURS" -v b="$VIPS" 'BEGIN { printf "%.2f", a / b }')"
echo "on-screen ratio: $(awk -v a="$VISIBLE_MS" -v b="$VIPS_VISIBLE" 'BEGIN { printf "%.2f", a / b }')"

echo "== repaint of 72 cached panels"
"$BUILD_DIR/bench/bench_app" --benchmark_filter=BM_PaintPage72_Cached 2>&1 | grep -E "BM_|cached"
if command -v strace >/dev/null; then
  strace -f -e trace=%file -o "$DATA/trace" "$BUILD_DIR/bench/bench_app" \
    --benchmark_filter=BM_PaintPage72_Cached --benchmark_min_time=0.2 >/dev/null 2>&1
  CALLS=$(awk '/zsv-bench-paint-begin/ { on = 1; next } /zsv-bench-paint-end/ { on = 0 } on { n++ } END { print n + 0 }' "$DATA/trace")
  echo "file-system calls during the timed repaints: $CALLS"
fi
