#!/usr/bin/env bash
# Checks the release archive as a console user meets it (ctest release.archive):
#  - it holds exactly the card's files, the README and the checksums, and its
#    name and README carry the version;
#  - unpacked into an empty folder, its modules are the build's and match the
#    checksums; with the examples renamed to the settings files, the folder is
#    a card that kelbo-check --card passes, the examples give the same values
#    as no settings at all, and kelbo-sim opens the menu on it and leaves;
#  - both modules in it pass the package checks (tools/prx/check.sh);
#  - packed again from copies with other times, umask and time zone, the
#    archive is the same byte for byte.
#
#   bash tools/release/check-archive.sh BUILD ARCHIVE VERSION KELBO-CHECK KELBO-SIM
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:?usage: check-archive.sh BUILD ARCHIVE VERSION KELBO-CHECK KELBO-SIM}
archive=$2 version=$3 check=$4 sim=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$archive" ] || fail "$archive is missing: cmake --build $build --target release"
[ "$(basename "$archive")" = "kelbo-$version.zip" ] || fail "the archive's name $(basename "$archive") lacks the version $version"

expected='kelbo-README.txt
kelbo-SHA256SUMS.txt
seplugins/kelbo.prx
seplugins/kelbo_ini.example.txt
seplugins/kelbo_theme.example.txt
seplugins/lib/trevamenu.prx'
listed=$(unzip -Z1 "$archive") || fail "unzip cannot list $archive"
[ "$listed" = "$expected" ] || fail "the archive holds"$'\n'"$listed"$'\n'"expected"$'\n'"$expected"
echo "archive: $(echo "$listed" | wc -l) files, $(stat -c %s "$archive") bytes"

card=$work/card
mkdir "$card"
unzip -q "$archive" -d "$card" || fail "unzip cannot unpack $archive"
cmp "$card/seplugins/kelbo.prx" "$build/console/kelbo.prx" || fail "seplugins/kelbo.prx is not the build's"
cmp "$card/seplugins/lib/trevamenu.prx" "$build/console/trevamenu.prx" || fail "seplugins/lib/trevamenu.prx is not the build's"
(cd "$card" && sha256sum --quiet --strict -c kelbo-SHA256SUMS.txt) || fail "kelbo-SHA256SUMS.txt does not match the modules"
[ "$(wc -l <"$card/kelbo-SHA256SUMS.txt")" = 2 ] || fail "kelbo-SHA256SUMS.txt does not list exactly the two modules"
grep -qx "kelbo $version" "$card/kelbo-README.txt" || fail "kelbo-README.txt does not start with 'kelbo $version'"
grep -qx ' *ms0:/seplugins/kelbo.prx 1' "$card/kelbo-README.txt" || fail "kelbo-README.txt lacks the line for game.txt"

mv "$card/seplugins/kelbo_ini.example.txt" "$card/seplugins/kelbo_ini.txt"
mv "$card/seplugins/kelbo_theme.example.txt" "$card/seplugins/kelbo_theme.txt"
"$check" --card "$card" >"$work/check.txt" 2>&1
status=$?
[ $status = 0 ] || { cat "$work/check.txt"; fail "kelbo-check --card on the unpacked card: status $status"; }
mkdir "$work/defaults"
: >"$work/defaults/kelbo_ini.txt"
: >"$work/defaults/kelbo_theme.txt"
"$check" "$work/defaults" >"$work/defaults.txt" 2>&1
status=$?
[ $status = 0 ] || { cat "$work/defaults.txt"; fail "kelbo-check on empty settings files: status $status"; }
in_effect() { sed -n '/^In effect:/,/^$/p' "$1"; }
[ -n "$(in_effect "$work/defaults.txt")" ] || { cat "$work/defaults.txt"; fail "kelbo-check printed no 'In effect:'"; }
diff <(in_effect "$work/defaults.txt") <(in_effect "$work/check.txt") ||
    fail "the example settings do not give the defaults (above: defaults <, examples >)"
echo "kelbo-check --card passes; the examples give the defaults"

(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$sim" --memstick "$card" --headless --script "$here/card-visit.script")
status=$?
[ $status = 0 ] || fail "kelbo-sim on the unpacked card: status $status"
echo "kelbo-sim opened and closed the menu on the unpacked card"

bash "$root/tools/prx/check.sh" "$build" "$card/seplugins/kelbo.prx" "$card/seplugins/lib/trevamenu.prx" >"$work/prx.txt" 2>&1 ||
    { cat "$work/prx.txt"; fail "the package checks refuse the archive's modules"; }
grep -E ': ok:|bytes$' "$work/prx.txt"

# The same archive from other copies of the inputs: another path, other file
# times and modes, another umask, time zone and locale, another folder.
mkdir "$work/in" "$work/again"
cp "$build/console/kelbo.prx" "$build/console/trevamenu.prx" "$work/in/"
touch -d '2031-07-04 12:34:56' "$work/in/kelbo.prx"
chmod 0600 "$work/in/trevamenu.prx"
(cd "$work/again" && umask 077 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
    bash "$here/make-archive.sh" "$work/again/kelbo-$version.zip" "$version" "$work/in/kelbo.prx" "$work/in/trevamenu.prx") ||
    fail "make-archive.sh failed"
cmp "$archive" "$work/again/kelbo-$version.zip" || fail "packed again, the archive differs"
echo "packed again: the same $(stat -c %s "$archive") bytes"
