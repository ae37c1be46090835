#!/usr/bin/env bash
# What an idle viewer costs: CPU time of the viewer and of the Firebird server over a quiet
# period (default 60 s), on a demo installation with embedded databases and on one whose
# databases are behind the loopback server.  The viewer runs on Qt's offscreen platform, shows
# its first page and is then left alone; nothing else touches the databases meanwhile.
#   BUILD_DIR  build folder (default build)
#   SECONDS_IDLE  length of the quiet period (default 60)
#   MODES      "embedded server" (default) or one of them
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
IDLE="${SECONDS_IDLE:-60}"
MODES="${MODES:-embedded server}"
TICK=$(getconf CLK_TCK)
WORK=$(mktemp -d)
VIEWER_PID=""
cleanup() {
  [[ -n $VIEWER_PID ]] && kill "$VIEWER_PID" 2>/dev/null && wait "$VIEWER_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# utime + stime of a process and its threads, in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# The Firebird server processes' ticks, summed (the super server is one process; classic
# forks one per attachment).
server_ticks() {
  local t=0 p
  for p in $(pgrep -x 'firebird|fbserver|fb_smp_server|fb_inet_server|fbguard' || true); do
    t=$((t + $(ticks "$p")))
  done
  echo "$t"
}
percent() { awk -v t="$1" -v hz="$TICK" -v s="$IDLE" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }

for mode in $MODES; do
  dir="$WORK/$mode"
  args=()
  if [[ $mode == server ]]; then
    host=$(scripts/firebird-server address)
    args=(--server "$host")
  fi
  "$BUILD_DIR/bin/zolscanctl" demo "$dir" --viewer "$BUILD_DIR/bin/zolscanviewer" --photos 60 \
    "${args[@]}" >/dev/null
  QT_QPA_PLATFORM=offscreen "$dir/zolscanviewer" >"$WORK/$mode.log" 2>&1 &
  VIEWER_PID=$!
  # Start-up, the first page and its thumbnails are not idle time.
  sleep 8
  v0=$(ticks "$VIEWER_PID"); s0=$(server_ticks)
  sleep "$IDLE"
  v1=$(ticks "$VIEWER_PID"); s1=$(server_ticks)
  kill "$VIEWER_PID"; wait "$VIEWER_PID" 2>/dev/null || true
  VIEWER_PID=""
  printf '%-9s idle %ss: viewer %s %% of a core (%s ticks), server %s %% (%s ticks)\n' \
    "$mode" "$IDLE" "$(percent $((v1 - v0)))" $((v1 - v0)) "$(percent $((s1 - s0)))" $((s1 - s0))
done
