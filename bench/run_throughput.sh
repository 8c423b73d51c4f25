#!/usr/bin/env bash
# Batch throughput of lumivane-run: the same passing fixture orders run with
# 1, 2 and 3 jobs at once, in orders per minute. Each order starts its own
# browser, so on a machine with few cores more jobs help only up to a point.
# Usage: bench/run_throughput.sh [build directory, default build] [orders, default 6]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
count="${2:-6}"
cmake --build "$build" --target lumivane-workorder lumivane-run >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-throughput.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/orders" "$work/tmp"
cp -r tests/fixtures/game "$work/orders/frontend"
for i in $(seq 1 "$count"); do
  "$build/bin/lumivane-workorder" --frontend "$work/orders/frontend" --entry index.html \
    --book tests/fixtures/rounds/sample-round.json --scenario tests/fixtures/rounds/sample-scenario.json \
    --timeout-ms 60000 -o "$work/orders/order-$i.json" 2>/dev/null
done

printf '%-6s %-8s %-10s %s\n' jobs orders "wall s" "orders/min"
for jobs in 1 2 3; do
  start=$(date +%s.%N)
  if ! TMPDIR="$work/tmp" "$build/bin/lumivane-run" --jobs "$jobs" --report "$work/report-$jobs" \
    "$work"/orders/order-*.json 2>/dev/null; then
    echo "jobs $jobs: not every order passed, see $work/report-$jobs (kept)" >&2
    trap - EXIT
    exit 1
  fi
  end=$(date +%s.%N)
  awk -v j="$jobs" -v n="$count" -v s="$start" -v e="$end" \
    'BEGIN { w = e - s; printf "%-6d %-8d %-10.1f %.1f\n", j, n, w, n * 60 / w }'
done
