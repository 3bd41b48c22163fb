#!/bin/bash
# The window's cost while nobody touches it: kelbo-sim in its window on a
# virtual X server (Xvfb), its CPU time read from /proc over a stretch of wall
# time after start-up, with the stand-in game running, and with the menu open
# (the game frozen, the picture standing still).
#   bash bench/window_idle.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
secs=${2:-10}
sim=$build/tools/kelbo-sim/kelbo-sim
[ -x "$sim" ] || { echo "no $sim: build the kelbo-sim target first" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed (Debian package xvfb)" >&2; exit 2; }
work=$(mktemp -d)
xpid=
spid=
cleanup() {
  [ -n "$spid" ] && kill "$spid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null &
xpid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -1 "$work/display")
ticks=$(getconf CLK_TCK)

# CPU seconds (user + system) of a process so far.
cpu() { awk -v t="$ticks" '{ print ($14 + $15) / t }' "/proc/$1/stat"; }

measure() {  # label, extra environment
  local label=$1; shift
  env XDG_DATA_HOME="$work/data" DISPLAY="$display" SDL_AUDIODRIVER=dummy "$@" "$sim" >/dev/null 2>&1 &
  spid=$!
  sleep 4  # start-up: the demo card, the window, the plug-in ready, the menu opened
  local c0 w0 c1 w1
  c0=$(cpu "$spid"); w0=$(date +%s.%N)
  sleep "$secs"
  c1=$(cpu "$spid"); w1=$(date +%s.%N)
  kill "$spid"; wait "$spid" 2>/dev/null || true
  spid=
  awk -v l="$label" -v c="$(echo "$c1 - $c0" | bc -l)" -v w="$(echo "$w1 - $w0" | bc -l)" \
    'BEGIN { printf "%-28s %6.2f s CPU in %5.2f s: %5.1f %% of a core\n", l, c, w, 100 * c / w }'
}

echo "kelbo-sim window, idle, scale 2, over ${secs} s (Xvfb $display)"
measure "game running"
# Q and N held from frame 120 (2 s) to frame 160: the menu opens and stays.
measure "menu open (game frozen)" KELBO_SIM_WINDOW_INPUT="120:Q:down 120:N:down 160:Q:up 160:N:up"
