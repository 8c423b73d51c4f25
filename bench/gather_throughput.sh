#!/usr/bin/env bash
# Gathering throughput of lumivane-report at release scale: one real
# outcome of the fixture game, then N orders that differ only in their time
# budget, each with an outcome of hard links to the real one's files and a
# run record of its own naming that order (so every outcome is bound, judged
# with its frames and passes). Prints orders gathered per second, the peak
# resident memory, the size of index.html and what the whole report takes on
# disk (a picture kept by several orders counted once, as the disk holds it).
# Usage: bench/gather_throughput.sh [build directory, default build] [orders, default 1000]
# CPUS=0,1 runs the gathering on those CPUs only (taskset), as on a 2-core machine.
# FAIL=1 makes every order fail (its record names another result, so the
# binding fails), each keeping all its frames: a wholly failing release.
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
find "$work/results" -mindepth 2 -maxdepth 2 \( -name run.json -o -name verdict.json -o -name index.html \) -delete
record=$(cat "$real/run.json")
if [[ -n "${FAIL:-}" ]]; then
  record=$(sed -E 's/"resultSha256":"[0-9a-f]{64}"/"resultSha256":"'"$(printf '0%.0s' {1..64})"'"/' <<<"$record")
fi
awk -v seed="$seedDigest" -v results="$work/results" -v record="$record" '{
  i = substr($2, 4); sub(/\.json$/, "", i); out = results "/" i "/run.json"; line = record
  gsub(seed, $1, line); print line > out; close(out) }' "$work/digests"

start=$(date +%s.%N)
status=0
${CPUS:+taskset -c "$CPUS"} /usr/bin/time -f '%M' -o "$work/rss" "$build/bin/lumivane-report" --out "$work/report" --orders "$work/orders" \
  "$work/results" 2>"$work/stderr" || status=$?
end=$(date +%s.%N)
expected=0
if [[ -n "${FAIL:-}" ]]; then expected=1; fi
if ((status != expected)); then
  echo "lumivane-report exited $status; see $work (kept)" >&2
  tail -3 "$work/stderr" >&2
  trap - EXIT
  exit 1
fi
index=$(stat -c %s "$work/report/index.html")
disk=$(du -sk "$work/report" | cut -f1)
passed=$(grep -o '"passed":[0-9]*' "$work/report/summary.json" | tail -1 | cut -d: -f2)
cores=$(${CPUS:+taskset -c "$CPUS"} nproc)
awk -v n="$count" -v s="$start" -v e="$end" -v rss="$(tail -1 "$work/rss")" -v idx="$index" -v cores="$cores" \
  -v disk="$disk" -v passed="$passed" \
  'BEGIN { w = e - s; printf "orders %d (%d passed)  cores %d  wall %.1f s  %.1f orders/s  peak RSS %.1f MiB  index.html %.2f MiB  report %.1f MiB\n",
           n, passed, cores, w, n / w, rss / 1024, idx / 1048576, disk / 1024 }'
