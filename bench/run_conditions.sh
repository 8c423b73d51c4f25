#!/usr/bin/env bash
# The page's frame rate, the browser's CPU time and the load, as each run's
# trace records them, for the fixture game and the engine-built game, on a
# quiet machine and with the machine loaded by busy loops (bounded in time).
# These figures chose the "starved" threshold.
# Usage: bench/run_conditions.sh [build directory, default build] [runs per game, default 2] [busy loops, default 8]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-2}"
busy="${3:-8}"
engine="tests/fixtures/engine-game/dist"
[ -f "$engine/index.html" ] || engine="/work/main/tests/fixtures/engine-game/dist"
cmake --build "$build" --target lumivane-workorder lumivane-run >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-conditions.XXXXXX")
loops=()
stop_loops() { for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done; loops=(); }
trap 'stop_loops; rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/fixture" "$work/engine"
cp -r tests/fixtures/game "$work/fixture/frontend"
cp -r "$engine" "$work/engine/frontend"
cat >"$work/engine/book.json" <<'BOOK'
{"id":42,"payoutMultiplier":150,"events":[{"index":0,"type":"reveal","board":[3,1]},{"index":1,"type":"reveal","board":[4,2]},{"index":2,"type":"reveal","board":[5,0]},{"index":3,"type":"reveal","board":[1,1]},{"index":4,"type":"reveal","board":[6,3]},{"index":5,"type":"finalWin","amount":150}]}
BOOK
"$build/bin/lumivane-workorder" --frontend "$work/fixture/frontend" --entry index.html \
  --book tests/fixtures/rounds/sample-round.json --scenario tests/fixtures/rounds/sample-scenario.json \
  --timeout-ms 60000 -o "$work/fixture/work.json" 2>/dev/null
digests=()
for n in source frontend math art sound motion animation; do digests+=(--digest "$n=$(printf '%064d' 1)"); done
"$build/bin/lumivane-workorder" --frontend "$work/engine/frontend" --entry index.html --book "$work/engine/book.json" \
  --project-id studio --game-id starforge-reels --revision 1.0 "${digests[@]}" --mode base --variant "" \
  --cost-x100 100 --profile-name desktop --width 1280 --height 720 --currency EUR --language en \
  --no-reduced-motion --action replay --action wait:complete --timeout-ms 60000 -o "$work/engine/work.json" 2>/dev/null

printf '%-8s %-8s %-8s %-7s %-8s %-10s %-7s %s\n' state game verdict frames "fps" "cpu ms" "load<" "load>"
measure() {
  local state=$1
  for i in $(seq 1 "$runs"); do
    TMPDIR="$work/tmp" "$build/bin/lumivane-run" --jobs 1 --report "$work/report" \
      "$work/fixture/work.json" "$work/engine/work.json" 2>/dev/null || true
    for game in fixture engine; do
      node -e '
        const fs = require("fs");
        const [dir, state, game] = process.argv.slice(1);
        const t = JSON.parse(fs.readFileSync(dir + "/orders/" + game + "/trace.json", "utf8"));
        const s = JSON.parse(fs.readFileSync(dir + "/summary.json", "utf8"));
        const o = s.orders.find(o => o.name === game);
        const c = t.conditions || {};
        console.log([state, game, o.verdict, c.frames, c.framesPerSecond, c.browserCpuMs, c.loadStart, c.loadEnd]
          .map(v => String(v).padEnd(8)).join(" "));' "$work/report" "$state" "$game"
    done
  done
}
measure quiet
for _ in $(seq 1 "$busy"); do timeout 600 sh -c 'while :; do :; done' & loops+=($!); done
sleep 20
measure loaded
stop_loops
