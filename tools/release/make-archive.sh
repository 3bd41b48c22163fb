#!/usr/bin/env bash
# Makes the release archive: the memory card's tree (seplugins/kelbo.prx,
# seplugins/lib/trevamenu.prx, the two example settings files), the console
# user's kelbo-README.txt and the modules' SHA-256 checksums, packed by zip.
#
#   bash tools/release/make-archive.sh OUT.zip VERSION KELBO.prx TREVAMENU.prx
#
# The same inputs give the same archive byte for byte, whatever the inputs'
# own times, the umask, the locale or the time zone: every entry is dated
# 2000-01-01 00:00 UTC and has mode 0644, the entries are in byte order, and
# zip stores no extra fields (-X: no Unix times, owners or groups) and no
# folder entries (-D; unpacking makes the folders).
set -euo pipefail

out=${1:?usage: make-archive.sh OUT.zip VERSION KELBO.prx TREVAMENU.prx}
version=${2:?version missing}
kelbo=${3:?kelbo.prx missing}
trevamenu=${4:?trevamenu.prx missing}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command -v zip >/dev/null || { echo "make-archive.sh: zip is missing (Debian package zip)" >&2; exit 1; }

export LC_ALL=C TZ=UTC
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
tree=$stage/tree
mkdir -p "$tree/seplugins/lib"
cp "$kelbo" "$tree/seplugins/kelbo.prx"
cp "$trevamenu" "$tree/seplugins/lib/trevamenu.prx"
cp "$here/kelbo_ini.example.txt" "$here/kelbo_theme.example.txt" "$tree/seplugins/"
sed "s/@VERSION@/$version/g" "$here/kelbo-README.txt" >"$tree/kelbo-README.txt"
(cd "$tree" && sha256sum seplugins/kelbo.prx seplugins/lib/trevamenu.prx >kelbo-SHA256SUMS.txt)

find "$tree" -type f -exec chmod 0644 {} +
find "$tree" -exec touch -h -d '2000-01-01 00:00:00' {} +
(cd "$tree" && find . -type f | sed 's|^\./||' | sort | zip -q -X -D -9 "$stage/archive.zip" -@)
mkdir -p "$(dirname "$out")"
mv -f "$stage/archive.zip" "$out"
