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
# The keyboard of rename and new folder: on the same demo card, with more_actions on.
echo "more_actions = true" >>"$data/kelbo-sim/memstick/seplugins/kelbo_ini.txt"
XDG_DATA_HOME="$data" "$sim" --headless --script "$root/tools/kelbo-sim/keyboard.script"
# Marked rows: on the same card, more_actions on.
XDG_DATA_HOME="$data" "$sim" --headless --script "$root/tools/kelbo-sim/marks.script"
ls -1 "$shots"
