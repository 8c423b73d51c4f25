#!/usr/bin/env bash
# The WebKit page helper's figures on the fixture game, on the whole machine
# and on two of its cores, with a private temporary folder that must be
# empty afterwards.
# Usage: bench/webkit_timing.sh [build directory, default build] [runs, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-5}"
cmake --build "$build" --target webkit_timing lumivane-webkit-page >/dev/null
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/webkit-timing.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
echo "== all cores ($(nproc))"
"$build/bin/webkit_timing" "$runs"
echo "== two cores"
taskset -c 0,1 "$build/bin/webkit_timing" "$runs"
if [ -n "$(ls -A "$TMPDIR")" ]; then
  echo "left behind in $TMPDIR:" >&2
  ls -A "$TMPDIR" >&2
  exit 1
fi
