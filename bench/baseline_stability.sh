#!/usr/bin/env bash
# How stable frames are against an approved baseline: the fixture game and
# the engine-built game, each on a desktop and on a phone under reduced
# motion, run RUNS times at --jobs 2. The first run approves its frames, every
# later run is compared with them; prints per order how many frames matched
# exactly, how many only perceptually, how many were not compared (still
# changing, or taken after the game moved on) and how many runs failed
# visual.baseline (false failures: nothing changed between the runs).
#
#   bench/baseline_stability.sh [BUILD] [RUNS]     (default build, 10 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-10}
bin=$build/bin
engine=tests/fixtures/engine-game/dist
[ -f "$engine/index.html" ] || { echo "$engine is missing: scripts/setup builds it" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-baseline-stability-XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/tmp"
# Six events, like the engine game's own test round.
cat >"$dir/book.json" <<'BOOK'
{"id":42,"payoutMultiplier":150,"events":[{"index":0,"type":"reveal","board":[3,1]},{"index":1,"type":"reveal","board":[4,2]},{"index":2,"type":"reveal","board":[5,0]},{"index":3,"type":"reveal","board":[1,1]},{"index":4,"type":"reveal","board":[6,3]},{"index":5,"type":"finalWin","amount":150}]}
BOOK
orders=()
for game in fixture engine; do
  mkdir -p "$dir/$game"
  if [ "$game" = fixture ]; then cp -r tests/fixtures/game "$dir/$game/frontend"; else cp -r "$engine" "$dir/$game/frontend"; fi
  for device in desktop phone; do
    size=(--profile-name desktop --width 1280 --height 720 --no-reduced-motion)
    [ "$device" = phone ] && size=(--profile-name phone --width 390 --height 844 --reduced-motion)
    "$bin/lumivane-workorder" --frontend "$dir/$game/frontend" --entry index.html --book "$dir/book.json" \
      --scenario tests/fixtures/rounds/sample-scenario.json --game-id "$game-game" --book-id 42 "${size[@]}" \
      --action replay --action wait:complete \
      -o "$dir/$game/$device.json" >/dev/null
    orders+=("$dir/$game/$device.json")
  done
done

declare -A identical within skipped failed
for ((r = 1; r <= runs; r++)); do
  update=()
  [ "$r" = 1 ] && update=(--update-baseline)
  TMPDIR="$dir/tmp" "$bin/lumivane-run" --jobs 2 --report "$dir/report" --baseline "$dir/baseline" "${update[@]}" \
    "${orders[@]}" 2>/dev/null || true
  for o in "$dir"/report/orders/*/; do
    name=$(basename "$o")
    detail=$(grep -o '"id":"visual.baseline","status":"[a-z]*","detail":"[^"]*"' "$o/verdict.json" || true)
    [ -n "$detail" ] || { echo "run $r $name: no visual.baseline (the run did not complete)" >&2; continue; }
    [ "$r" = 1 ] && continue
    counts=$(grep -o '[0-9]* identical, [0-9]* within the limits, [0-9]* not compared' <<<"$detail")
    read -r i _ w _ _ _ s _ _ <<<"$counts"
    identical[$name]=$((${identical[$name]:-0} + i))
    within[$name]=$((${within[$name]:-0} + w))
    skipped[$name]=$((${skipped[$name]:-0} + s))
    grep -q '"status":"fail"' <<<"$detail" && failed[$name]=$((${failed[$name]:-0} + 1))
    echo "run $r $name: $counts" >&2
  done
done
printf '%-16s %10s %12s %14s %16s\n' order identical perceptual "not compared" "false failures"
for name in "${!identical[@]}"; do
  printf '%-16s %10d %12d %14d %10d of %d\n' "$name" "${identical[$name]}" "${within[$name]}" "${skipped[$name]}" \
    "${failed[$name]:-0}" $((runs - 1))
done
