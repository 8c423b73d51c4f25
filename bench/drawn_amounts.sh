#!/usr/bin/env bash
# visual.amounts on text drawn on a canvas: the engine-built game's WebGL win
# meter on a desktop and a phone, in de/EUR and en-US/USD, RUNS times quiet
# and RUNS times beside three busy loops. Prints the amounts judged and not
# judged per order, the cost of reading a drawn box (rendering the candidates
# and comparing them; median, p90, max), and the correct orders that
# visual.amounts failed (false flags).
#
#   bench/drawn_amounts.sh [BUILD] [RUNS]     (default build, 3 runs each way)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
bin=$build/bin
engine=tests/fixtures/engine-game/dist
[ -f "$engine/index.html" ] || { echo "$engine is missing: scripts/setup builds it" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-drawn-amounts-XXXXXX")
hogs=()
cleanup() {
  for p in "${hogs[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir/tmp" "$dir/engine"
cp -r "$engine" "$dir/engine/frontend"
cat >"$dir/book.json" <<'BOOK'
{"id":42,"payoutMultiplier":80,"events":[{"index":0,"type":"reveal","board":[3,1]},{"index":1,"type":"winInfo","totalWin":80},{"index":2,"type":"finalWin","amount":80}]}
BOOK
orders=()
for device in desktop phone; do
  size=(--profile-name "$device" --width 1280 --height 720 --no-reduced-motion)
  [ "$device" = phone ] && size=(--profile-name "$device" --width 390 --height 844 --no-reduced-motion)
  for locale in de:EUR en-US:USD; do
    "$bin/lumivane-workorder" --frontend "$dir/engine/frontend" --entry index.html --book "$dir/book.json" \
      --scenario tests/fixtures/rounds/sample-scenario.json --game-id engine --book-id 42 "${size[@]}" \
      --language "${locale%%:*}" --currency "${locale##*:}" --action replay --action wait:complete \
      -o "$dir/engine/$device-${locale%%:*}.json" >/dev/null
    orders+=("$dir/engine/$device-${locale%%:*}.json")
  done
done
run() {  # run NAME
  TMPDIR="$dir/tmp" "$bin/lumivane-run" --jobs 3 --report "$dir/$1" "${orders[@]}" >/dev/null 2>&1 || true
}
for i in $(seq "$runs"); do run "quiet-$i"; done
for _ in 1 2 3; do (while :; do :; done) & hogs+=($!); done
for i in $(seq "$runs"); do run "busy-$i"; done
for p in "${hogs[@]}"; do kill "$p" 2>/dev/null || true; done
hogs=()

python3 - "$dir" <<'PY'
import json, pathlib, statistics, sys
root = pathlib.Path(sys.argv[1])
ms, flags, orders, judged, unjudged = [], 0, 0, [], []
for verdict in sorted(root.glob("*-*/orders/*/verdict.json")):
    orders += 1
    check = next(c for c in json.loads(verdict.read_text())["checks"] if c["id"] == "visual.amounts")
    flags += check["status"] != "pass"
    trace = json.loads((verdict.parent / "trace.json").read_text())
    drawn = [a for f in trace["frames"] for a in f.get("amounts") or [] if a.get("read") == "rendered"]
    judged.append(sum(1 for a in drawn if a["shown"]))
    unjudged.append(sum(1 for a in drawn if not a["shown"]))
    ms += [a["readMs"] for a in drawn]
ms.sort()
print(f"orders {orders}; drawn amounts judged per order {min(judged)}-{max(judged)}, not judged {sum(unjudged)} in all")
print(f"read per box: {len(ms)} boxes, median {statistics.median(ms):.1f} ms, "
      f"p90 {ms[int(0.9 * (len(ms) - 1))]:.1f} ms, max {ms[-1]:.1f} ms")
print(f"false flags (visual.amounts failed on a correct order): {flags} of {orders}")
PY
