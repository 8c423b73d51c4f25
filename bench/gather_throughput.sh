#!/usr/bin/env bash
# Gathering throughput of lumivane-report at release scale: one real
# outcome of the fixture game, then N orders that differ only in their time
# budget, each with an outcome of hard links to the real one's files and a
# run record of its own naming that order (so every outcome is bound, judged
# with its frames and passes). Prints orders gathered per second, the peak
# resident memory and the size of index.html.
# Usage: bench/gather_throughput.sh [build directory, default build] [orders, default 1000]
# CPUS=0,1 runs the gathering on those CPUs only (taskset), as on a 2-core machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
count="${2:-1000}"
if ((count > 119000)); then
  echo "at most 119000 orders: each needs a time budget of its own" >&2
  exit 2
fi
cmake --build "$build" --target lumivane-workorder lumivane-run lumivane-report >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-gather.XXXXXX")
# KEEP=1 keeps the folder (and says where), to look at the report or profile.
if [[ -n "${KEEP:-}" ]]; then trap 'echo "kept $work" >&2' EXIT; else trap 'rm -rf "$work"' EXIT; fi
mkdir -p "$work/seed" "$work/orders" "$work/results" "$work/tmp"
cp -r tests/fixtures/game "$work/orders/frontend"
"$build/bin/lumivane-workorder" --frontend "$work/orders/frontend" --entry index.html \
  --book tests/fixtures/rounds/sample-round.json --scenario tests/fixtures/rounds/sample-scenario.json \
  --timeout-ms 60000 -o "$work/seed/seed.json" 2>/dev/null
TMPDIR="$work/tmp" "$build/bin/lumivane-run" --jobs 1 --frontend "$work/orders/frontend" --report "$work/run" \
  "$work/seed/seed.json" 2>/dev/null
real="$work/run/orders/seed"
seedDigest=$(sha256sum <"$work/seed/seed.json" | cut -d' ' -f1)

# A handful of processes for all N orders, however many there are: one awk
# writes the orders, one sha256sum digests them, one awk writes every run
# record, and one hard-linking copy per outcome.
awk -v n="$count" -v dir="$work/orders" '{ for (i = 0; i < n; i++) { line = $0
  sub(/"timeoutMs":60000/, "\"timeoutMs\":" (1000 + i), line); print line > (dir "/o" i ".json"); close(dir "/o" i ".json") } }' \
  "$work/seed/seed.json"
(cd "$work/orders" && find . -maxdepth 1 -name 'o*.json' -print0 | xargs -0 sha256sum) >"$work/digests"
for ((i = 0; i < count; i++)); do cp -al "$real" "$work/results/$i"; done
rm -f "$work/results"/*/run.json "$work/results"/*/verdict.json "$work/results"/*/index.html
awk -v seed="$seedDigest" -v results="$work/results" -v record="$(cat "$real/run.json")" '{
  i = substr($2, 4); sub(/\.json$/, "", i); out = results "/" i "/run.json"; line = record
  gsub(seed, $1, line); print line > out; close(out) }' "$work/digests"

start=$(date +%s.%N)
status=0
${CPUS:+taskset -c "$CPUS"} /usr/bin/time -f '%M' -o "$work/rss" "$build/bin/lumivane-report" --out "$work/report" --orders "$work/orders" \
  "$work/results" 2>"$work/stderr" || status=$?
end=$(date +%s.%N)
if ((status != 0)); then
  echo "lumivane-report exited $status; see $work (kept)" >&2
  tail -3 "$work/stderr" >&2
  trap - EXIT
  exit 1
fi
index=$(stat -c %s "$work/report/index.html")
cores=$(${CPUS:+taskset -c "$CPUS"} nproc)
awk -v n="$count" -v s="$start" -v e="$end" -v rss="$(cat "$work/rss")" -v idx="$index" -v cores="$cores" \
  'BEGIN { w = e - s; printf "orders %d  cores %d  wall %.1f s  %.1f orders/s  peak RSS %.1f MiB  index.html %.2f MiB\n",
           n, cores, w, n / w, rss / 1024, idx / 1048576 }'
