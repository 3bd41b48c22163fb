#!/usr/bin/env bash
# The main job: installs what the build needs (Debian 12, when run as root),
# builds kelbo-sim and runs it: in a window when a display is present,
# otherwise the demo script headless, with its screenshots in a folder it
# names. Arguments are passed on to kelbo-sim.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${KELBO_BUILD_DIR:-$root/build}
packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev libsdl2-dev libstb-dev xvfb xauth zip unzip)

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "run-demo: installing ${missing[*]}"
        apt-get update
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kelbo-sim -j"$(nproc)"
sim=$build/tools/kelbo-sim/kelbo-sim

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && grep -q 'KELBO_SIM_WINDOW:INTERNAL=ON' "$build/CMakeCache.txt"; then
    echo "run-demo: starting the simulator window (hold Q+N for the menu, F1 for the keys)"
    exec "$sim" "$@"
fi

out=${KELBO_DEMO_OUT:-$root/demo-output}
rm -rf "$out"
mkdir -p "$out"
echo "run-demo: no display; running the demo script headless, screenshots go into $out"
cd "$out"
# A fresh demo card for every run: the demo pastes a file into it.
XDG_DATA_HOME="$out/data" "$sim" --headless --script "$root/tools/kelbo-sim/demo.script" \
    --storage-speed console "$@"
echo "run-demo: done; screenshots in $out:"
ls -1 "$out"/*.png
