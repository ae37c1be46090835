# shellcheck shell=bash
# Shared by the scripts (sourced, not run): dependencies, configuration and a quiet build.
# A second run that finds nothing changed does no work of its own: install-deps runs again only
# when its package list changed, cmake configures only a new build folder (a build reconfigures
# itself when a CMakeLists.txt changes), and the build prints one progress line.

BUILD_DIR="${BUILD_DIR:-build}"

# scripts/install-deps, when it changed since it last succeeded for this build folder.
zsv_deps() {
  local stamp="$BUILD_DIR/.install-deps.sha1" sum
  sum=$(sha1sum scripts/install-deps | cut -d' ' -f1)
  if [[ -f $stamp && $(cat "$stamp") == "$sum" ]]; then
    return
  fi
  scripts/install-deps
  mkdir -p "$BUILD_DIR"
  echo "$sum" >"$stamp"
}

# zsv_configure [--keep] [cmake options...]: a new folder with Ninja; an existing one again
# only when the options differ from the last ones (never with --keep: any configuration of the
# folder will do).
zsv_configure() {
  local keep=0
  if [[ ${1:-} == --keep ]]; then keep=1; shift; fi
  local stamp="$BUILD_DIR/.configure-options" wanted="$*"
  if [[ -f $BUILD_DIR/CMakeCache.txt ]] && (( keep )); then
    return
  fi
  if [[ -f $BUILD_DIR/CMakeCache.txt && -f $stamp && $(cat "$stamp") == "$wanted" ]]; then
    return
  fi
  local generator=()
  if [[ ! -f $BUILD_DIR/CMakeCache.txt ]] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  local log="$BUILD_DIR/configure.log"
  mkdir -p "$BUILD_DIR"
  if ! cmake -S . -B "$BUILD_DIR" "${generator[@]}" "$@" >"$log" 2>&1; then
    echo "Configurazione fallita ($log):" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
  echo "$wanted" >"$stamp"
}

# zsv_build [targets...]: the build's output goes to a log; the terminal sees one progress line,
# and the errors when it fails.
zsv_build() {
  local log="$BUILD_DIR/build.log" targets=()
  local t
  for t in "$@"; do targets+=(--target "$t"); done
  local tty=0
  [[ -t 1 ]] && tty=1
  set +e
  cmake --build "$BUILD_DIR" -j2 "${targets[@]}" 2>&1 | tee "$log" | {
    shown=""
    while IFS= read -r line; do
      if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
        now="${BASH_REMATCH[1]}/${BASH_REMATCH[2]}"
      elif [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
        now="${BASH_REMATCH[1]}%"
      else
        continue
      fi
      if (( tty )) && [[ $now != "$shown" ]]; then
        printf '\rCompilazione %s ' "$now"
        shown=$now
      fi
    done
    (( tty )) && [[ -n $shown ]] && printf '\r\033[K'
  }
  local rc=${PIPESTATUS[0]}
  set -e
  if (( rc != 0 )); then
    echo "Compilazione fallita; gli errori (tutto in $log):" >&2
    grep -E -A3 'error|Error|errore|undefined reference|FAILED' "$log" | head -n 60 >&2 || tail -n 40 "$log" >&2
    exit 1
  fi
}

# zsv_build_if_changed NAME [targets...]: the build, unless nothing the program is built from
# (sources, CMake files, schemas; a deleted file changes its folder's time) changed since the
# last successful build of these targets.  A build tool's own no-op check takes seconds on a
# loaded machine; this takes milliseconds.
zsv_build_if_changed() {
  local stamp="$BUILD_DIR/.built-$1"
  shift
  if [[ -f $stamp && -z $(find CMakeLists.txt cmake src tools sql "$BUILD_DIR/CMakeCache.txt" \
                             -newer "$stamp" -print -quit 2>/dev/null) ]]; then
    return
  fi
  # Stamped with the time the build began: an edit made during the build counts as a change.
  local started="$stamp.new"
  touch "$started"
  zsv_build "$@"
  mv "$started" "$stamp"
}

# The loopback Firebird server for the tests and the server demo; stopped again on exit when
# this run started it.
zsv_server() {
  local state
  state=$(scripts/firebird-server start | tail -n 1)
  if [[ $state == avviato ]]; then
    # By its full name: the run may have changed folder by the time it ends.
    trap "'$PWD/scripts/firebird-server' stop" EXIT
  fi
}
