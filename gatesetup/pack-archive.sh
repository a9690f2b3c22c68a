#!/usr/bin/env bash
# Builds the installer's archive: lays the four gateway folders (guard,
# dorvik, cc, kesto) from an operator's staging folder and the built
# programs and libraries, and packs them as RAR (stored entries, written by
# the project's own writer, testing/tools/rarpack) beside gatesetup, which
# unpacks it at start.
#
#   gatesetup/pack-archive.sh STAGING [ARCHIVE]
#
# STAGING holds, per gateway folder, what is not built here: the options
# files (__m_live.xml, ..., cardpaysvc_live.xml, ...), config.cmd scripts,
# bookfeedsvc.i, and the guardian program websyncguard with its
# websyncguard.ini. The built files are added to it: websyncsvc and
# libsabridge80.so into dorvik/; cardpaysvc, libkoruclient.so and
# libsabridge80.so into cc/; bookfeedsvc into kesto/. ARCHIVE
# defaults to gatesetup.rar beside the built gatesetup. Builds Release into
# build-release/ (BUILD_DIR overrides). A gateway still missing a file shows
# "[INSTALL FILES BROKEN !!!!]" in gatesetup and is not copied.
# BOOKFEEDSVC_BUILD=earlier packs the earlier build of bookfeedsvc
# (bin/earlier/bookfeedsvc) in place of the later one.
set -euo pipefail
[ $# -ge 1 ] && [ -d "$1" ] || { sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
staging=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-release}
bash .ci/install-deps
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target gatesetup rarpack websyncsvc gw_sabridge \
  gw_koruclient cardpaysvc bookfeedsvc bookfeedsvc_earlier >/dev/null
bin=$(pwd)/$build/bin
archive=${2:-$bin/gatesetup.rar}

work=$(mktemp -d "${TMPDIR:-/tmp}/gatesetup-pack.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/guard" "$work/dorvik" "$work/cc" "$work/kesto"
cp -R "$staging"/. "$work"/
place() {  # place FOLDER BUILT-FILE...
  local folder=$1; shift
  for f in "$@"; do
    if [ -f "$bin/$f" ]; then cp "$bin/$f" "$work/$folder/"; else echo "not built yet: $folder/$f"; fi
  done
}
place dorvik websyncsvc libsabridge80.so
place cc cardpaysvc libkoruclient.so libsabridge80.so
place kesto "${BOOKFEEDSVC_BUILD:+$BOOKFEEDSVC_BUILD/}bookfeedsvc"
"$bin/rarpack" "$archive" "$work"
(cd "$work" && find . -mindepth 1 | sort | sed 's|^\./|  |')
