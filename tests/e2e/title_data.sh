#!/usr/bin/env bash
# The demo title's Data folder is a pure function of the generator: two fresh runs and the
# game folder's copy must hold the same files byte for byte.
#
#   title_data.sh DATA_GEN GAME_DATA_DIR
set -uo pipefail
generator="$1" game_data="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/quelmar-data.XXXXXX")"
trap 'rm -rf "$work"' EXIT
"$generator" "$work/first" && "$generator" "$work/second" || { echo "FAIL: generator failed"; exit 1; }
diff -r "$work/first" "$work/second" || { echo "FAIL: two runs differ"; exit 1; }
# The game folder may also hold a demo.cfg a developer put there; everything else must match.
diff -r -x demo.cfg "$work/first" "$game_data" || { echo "FAIL: game folder differs"; exit 1; }
echo "Data folder repeatable: $(find "$work/first" -type f | wc -l) files"
