#!/usr/bin/env bash
# What the comparison's region rule sees on frames that differ only by
# rendering, and on frames whose amount was changed: the fixture game and the
# engine-built game, on a desktop and on a phone, each run on the stepped
# clock idle and beside busy loops, and RUNS times on the real clock; then
# the fixture game built to show every win at ten times its amount (0.80 as
# 8.00). Prints one line per frame pair (bench/frame_regions.cpp) and a
# summary: pairs compared, pairs the rule flags, the largest region it let
# pass and the smallest it flagged.
#
#   bench/glyph_rule.sh [BUILD] [RUNS]     (default build, 4 real-clock runs;
#   KEEP=1 keeps the runs and pairs.txt in the temp directory)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-4}
bin=$build/bin
engine=tests/fixtures/engine-game/dist
[ -f "$engine/index.html" ] || { echo "$engine is missing: scripts/setup builds it" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-glyph-rule-XXXXXX")
hogs=()
cleanup() {
  for p in "${hogs[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
[ -n "${KEEP:-}" ] && trap - EXIT
mkdir -p "$dir/tmp"
# A win of 0.80: ten times is 8.00, the same glyphs in other places.
cat >"$dir/book.json" <<'BOOK'
{"id":42,"payoutMultiplier":80,"events":[{"index":0,"type":"reveal","board":[3,1]},{"index":1,"type":"reveal","board":[4,2]},{"index":2,"type":"finalWin","amount":80}]}
BOOK
fixture() {
  mkdir -p "$1"
  cp -r tests/fixtures/game "$1/frontend"
  # Long enough for a frame to settle at each result on the real clock.
  sed -i 's/<html/<html data-fixture-ms="300" data-fixture-hold-ms="700"/' "$1/frontend/index.html"
}
# Every build of a game runs under the game's own id: the fixture game shows
# the id in its status line, so builds run under ids of their own would
# differ there on every frame (259 px in 41x12 on the desktop) and hide what
# the builds themselves change.
orders() {  # orders GAME ID -> prints the order paths, beside the game's frontend
  for device in desktop phone; do
    size=(--profile-name desktop --width 1280 --height 720 --no-reduced-motion)
    [ "$device" = phone ] && size=(--profile-name phone --width 390 --height 844 --reduced-motion)
    "$bin/lumivane-workorder" --frontend "$dir/$1/frontend" --entry index.html --book "$dir/book.json" \
      --scenario tests/fixtures/rounds/sample-scenario.json --game-id "$2" --book-id 42 "${size[@]}" \
      --action replay --action wait:complete -o "$dir/$1/$1-$device.json" >/dev/null
    echo "$dir/$1/$1-$device.json"
  done
}
fixture "$dir/fixture"
mkdir -p "$dir/engine"
cp -r "$engine" "$dir/engine/frontend"
fixture "$dir/tenfold"
sed -i 's/data-fixture=""/data-fixture="" data-fixture-amounts="ten-times"/' "$dir/tenfold/frontend/index.html"
# Stand-ins for another machine's rasteriser, which moves edges by a fraction
# of a pixel: the same games drawn a quarter pixel over, and the fixture's
# cells as its animation leaves them a frame early (0.4 px high, 97 %).
nudge() {  # nudge NAME GAME CSS
  mkdir -p "$dir/$1"
  cp -r "$dir/$2/frontend" "$dir/$1/frontend"
  css=$dir/$1/frontend/game.css
  [ "$2" = engine ] && { css=$dir/$1/frontend/nudge.css; sed -i 's|</head>|<link rel="stylesheet" href="nudge.css"></head>|' "$dir/$1/frontend/index.html"; }
  printf '\n%s\n' "$3" >>"$css"
}
nudge quarter fixture 'body { transform: translate(0.25px, 0.25px); }'
nudge cells fixture '.cell { transform: translateY(-0.4px); opacity: 0.97; }'
nudge enginequarter engine 'canvas { transform: translate(0.25px, 0.25px); }'
mapfile -t same < <(orders fixture fixture; orders engine engine)
mapfile -t tenfold < <(orders tenfold fixture)
mapfile -t nudged < <(orders quarter fixture; orders cells fixture; orders enginequarter engine)

run() {  # run NAME CLOCK ORDERS...
  local name=$1 clock=$2
  shift 2
  TMPDIR="$dir/tmp" "$bin/lumivane-run" --jobs 2 --clock "$clock" --report "$dir/$name" "$@" >/dev/null 2>&1 || true
}
# The frames of NAME's order ORDER that the run kept settled: the only ones a
# baseline compares.
pairs() {  # pairs LABEL A B ORDER_A ORDER_B
  local a=$dir/$2/orders/$4/frames b=$dir/$3/orders/$5/frames
  [ -d "$a" ] && [ -d "$b" ] || { echo "$1 $4: no frames" >&2; return; }
  "$build/bin/frame_regions" "$a" "$b" | while read -r line; do
    frame=${line%% *}
    if grep -q "\"name\":\"$frame\",[^}]*\"stable\":true" "$dir/$2/orders/$4/trace.json" 2>/dev/null &&
      grep -q "\"name\":\"$frame\",[^}]*\"stable\":true" "$dir/$3/orders/$5/trace.json" 2>/dev/null; then
      echo "$1 $4 $line"
    fi
  done
}

run stepped stepped "${same[@]}"
for _ in $(seq "$(($(nproc) / 2))"); do
  (while :; do :; done) &
  hogs+=($!)
done
run loaded stepped "${same[@]}"
run real-loaded real "${same[@]}"
for p in "${hogs[@]}"; do kill "$p"; done
hogs=()
for ((r = 1; r <= runs; r++)); do run "real-$r" real "${same[@]}"; done
run tenfold stepped "${tenfold[@]}"
run nudged stepped "${nudged[@]}"

{
  for o in "$dir"/stepped/orders/*/; do
    n=$(basename "$o")
    pairs load stepped loaded "$n" "$n"
    pairs real-load real-1 real-loaded "$n" "$n"
    for ((r = 2; r <= runs; r++)); do pairs real real-1 "real-$r" "$n" "$n"; done
  done
  for o in "$dir"/tenfold/orders/*/; do
    n=$(basename "$o")
    pairs tenfold stepped tenfold "${n/tenfold/fixture}" "$n"
  done
  for o in "$dir"/nudged/orders/*/; do
    n=$(basename "$o")
    base=${n/quarter/fixture}
    base=${base/cells/fixture}
    base=${base/enginefixture/engine}
    pairs nudged stepped nudged "$base" "$n"
  done
} | tee "$dir/pairs.txt"

echo
# The region after a keyword: "glyph 31px/8x5/fill 0.77" -> 31, and its text.
awk '
  function region(word,    i) {
    for (i = 1; i < NF; i++) if ($i == word && $(i + 1) != "-") { desc = $(i + 1) " " $(i + 2); return $(i + 1) + 0 }
    desc = ""; return -1
  }
  {
    differs = $0 ~ / differing [1-9]/; fails = $0 ~ /verdict fail/
    g = region("glyph"); gd = desc; o = region("other"); od = desc
    if ($1 == "tenfold") {
      if (!differs) next
      changed++; caught += fails; if ($0 ~ /share fails/) byShare++
      if (g >= 0 && (minGlyph == "" || g < minGlyph)) { minGlyph = g; minDesc = gd " (" $2 " " $3 ")" }
      next
    }
    kind = $1 == "nudged" ? "nudged" : "same"
    pairs[kind]++; noisy[kind] += differs; flagged[kind] += fails
    if (o > maxOther[kind]) { maxOther[kind] = o; maxDesc[kind] = od " (" $2 " " $3 ")" }
    if (fails) print "flagged: " $0
  }
  END {
    for (k in pairs)
      printf "%s: %d frame pairs, %d differ at all, %d flagged; largest region let pass: %s\n", k, pairs[k], noisy[k], flagged[k], maxDesc[k]
    printf "tenfold: %d changed frames, %d fail (%d by the share alone); smallest glyph region: %s\n", changed, caught, byShare, minDesc
  }' "$dir/pairs.txt"
