#!/usr/bin/env bash
# Makes the README's screenshots in docs/screenshots from the demo script.
# Usage: tools/kelbo-sim/make-screenshots.sh [path to kelbo-sim]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
sim=${1:-$root/build/tools/kelbo-sim/kelbo-sim}
sim=$(cd "$(dirname "$sim")" && pwd)/$(basename "$sim")
shots=$root/docs/screenshots
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
mkdir -p "$shots"
rm -f "$shots"/[0-9][0-9]-*.png  # the demo's own; other pictures stay
cd "$shots"
XDG_DATA_HOME="$data" "$sim" --headless --script "$root/tools/kelbo-sim/demo.script" --storage-speed console
# A copy of the card as the demo left it, for the info box and the free room below.
card=$data/more-card
cp -r "$data/kelbo-sim/memstick" "$card"
# The keyboard of rename and new folder: on the same demo card, with more_actions on.
sed -i "s/^more_actions = false/more_actions = true/" "$data/kelbo-sim/memstick/seplugins/kelbo_ini.txt"
XDG_DATA_HOME="$data" "$sim" --headless --script "$root/tools/kelbo-sim/keyboard.script"
# Marked rows: on the same card, more_actions on.
XDG_DATA_HOME="$data" "$sim" --headless --script "$root/tools/kelbo-sim/marks.script"
# Info and the free room, on the copy with more_actions on and the card's size
# set. The info box shows a date: a fixed one, so that the picture is the same
# each time.
sed -i "s/^more_actions = false/more_actions = true/" "$card/seplugins/kelbo_ini.txt"
find "$card/MUSIC" -name 'An unusually*' -exec env TZ=UTC touch -d '2026-03-14 09:26:53' {} +
TZ=UTC "$sim" --headless --script "$root/tools/kelbo-sim/demo-more.script" --storage-speed console \
    --memstick "$card" --card-size 120000000
ls -1 "$shots"
