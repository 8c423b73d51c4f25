#!/usr/bin/env bash
# visual.amounts on text drawn on a canvas: the engine-built game's WebGL win
# meter (read against candidates the browser renders in its web font) and
# its bitmap-font total (against candidates drawn with the game's atlas), on
# a desktop and a phone, in de/EUR and en-US/USD; beside them the same game
# declaring its meter with no font (read by OCR), as shipped and drawing ten
# times the declared win. RUNS times quiet and RUNS times beside three busy
# loops. Prints the amounts judged and not judged per order, the cost of
# reading a drawn box per way of reading it (median, p90, max), OCR's
# confidence on what it read, and the correct orders that visual.amounts
# failed (false flags).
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
mkdir -p "$dir/tmp"
cat >"$dir/book.json" <<'BOOK'
{"id":42,"payoutMultiplier":80,"events":[{"index":0,"type":"reveal","board":[3,1]},{"index":1,"type":"winInfo","totalWin":80},{"index":2,"type":"finalWin","amount":80}]}
BOOK
# build name and the setting it turns on ("" for the build as shipped)
builds=("shipped:" "ocr:declareMeterWithoutFont" "ocr-other:declareMeterWithoutFont drawOtherWinThanDeclared")
orders=()
for b in "${builds[@]}"; do
  name=${b%%:*}
  for device in desktop phone; do
    size=(--profile-name "$device" --width 1280 --height 720 --no-reduced-motion)
    [ "$device" = phone ] && size=(--profile-name "$device" --width 390 --height 844 --no-reduced-motion)
    for locale in de:EUR en-US:USD; do
      order="$dir/$name-$device-${locale##*:}"
      mkdir -p "$order"
      cp -r "$engine" "$order/frontend"
      for setting in ${b#*:}; do
        sed -i "s/\"$setting\": false/\"$setting\": true/" "$order/frontend/settings.json"
      done
      "$bin/lumivane-workorder" --frontend "$order/frontend" --entry index.html --book "$dir/book.json" \
        --scenario tests/fixtures/rounds/sample-scenario.json --game-id engine --book-id 42 "${size[@]}" \
        --language "${locale%%:*}" --currency "${locale##*:}" --action replay --action wait:complete \
        -o "$order/work.json" >/dev/null
      orders+=("$order/work.json")
    done
  done
done
run() {  # run NAME
  TMPDIR="$dir/tmp" "$bin/lumivane-run" --jobs 3 --report "$dir/report-$1" "${orders[@]}" >/dev/null 2>&1 || true
}
for i in $(seq "$runs"); do run "quiet-$i"; done
for _ in 1 2 3; do (while :; do :; done) & hogs+=($!); done
for i in $(seq "$runs"); do run "busy-$i"; done
for p in "${hogs[@]}"; do kill "$p" 2>/dev/null || true; done
hogs=()

python3 - "$dir" <<'PY'
import collections, json, pathlib, statistics, sys
root = pathlib.Path(sys.argv[1])
ms = collections.defaultdict(list)
flags, correct, orders = 0, 0, collections.Counter()
judged, unjudged = collections.defaultdict(list), collections.Counter()
conf = collections.defaultdict(list)  # OCR confidence by what it made of the box
for verdict in sorted(root.glob("report-*/orders/*/verdict.json")):
    build = verdict.parent.name.rsplit("-", 2)[0]
    orders[build] += 1
    check = next(c for c in json.loads(verdict.read_text())["checks"] if c["id"] == "visual.amounts")
    if build != "ocr-other":
        correct += 1
        flags += check["status"] != "pass"
    trace = json.loads((verdict.parent / "trace.json").read_text())
    drawn = [a for f in trace["frames"] for a in f.get("amounts") or [] if a.get("read") not in (None, "layout")]
    judged[build].append(sum(1 for a in drawn if a["shown"]))
    unjudged[build] += sum(1 for a in drawn if not a["shown"])
    for i, a in enumerate(a for a in drawn if a["read"] == "ocr"):
        # The first OCR read of a run opens the engine.
        ms["ocr, the run's first" if i == 0 else "ocr, later in the run"].append(a["readMs"])
    for a in drawn:
        if a["read"] != "ocr":
            ms[a["read"]].append(a["readMs"])
        if a["read"] == "ocr":
            if a["shown"]:
                what = "read the declared text" if a["shown"] == a["declared"] else "read another candidate"
            else:
                what = "unread: " + a["unread"].split(" with confidence")[0]
            if a["score"] is not None:
                conf[(build, what[:60])].append(round(a["score"] * 100))
for build, n in orders.items():
    print(f"{build}: {n} orders; drawn amounts judged per order {min(judged[build])}-{max(judged[build])}, "
          f"not judged {unjudged[build]} in all")
for read, v in sorted(ms.items()):
    v.sort()
    print(f"read per box, {read}: {len(v)} boxes, median {statistics.median(v):.1f} ms, "
          f"p90 {v[int(0.9 * (len(v) - 1))]:.1f} ms, max {v[-1]:.1f} ms")
for (build, what), v in sorted(conf.items()):
    print(f"OCR confidence, {build}, {what}: {len(v)} reads, min {min(v)}, median {statistics.median(v)}, max {max(v)}")
print(f"false flags (visual.amounts failed on a correct order): {flags} of {correct}")
PY
