#!/usr/bin/env bash
# Throughput of lumivane-plan over a generated library of slot rounds
# (zstd level 3, with a weights table): MB/s of uncompressed library end to
# end and peak resident memory, beside `zstd -d` of the same file and
# RapidJSON's validating parse of its lines. The figures per CPU second are
# the ones to compare on a shared machine; wall seconds are shown too.
# The library lives in a temporary folder that is removed at the end.
# Usage: bench/plan_throughput.sh [build directory, default build] [megabytes, default 1000]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
megabytes="${2:-1000}"
cmake --build "$build" --target lumivane-plan plan_library_gen jsonl_rapidjson >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-plan-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bin/plan_library_gen" "$work/books.jsonl" "$megabytes" "$work/weights.csv"
zstd -q -3 "$work/books.jsonl" -o "$work/books.jsonl.zst"
bytes=$(stat -c %s "$work/books.jsonl")
digest=$(printf 'a%.0s' $(seq 64))
cat >"$work/release.json" <<JSON
{"inputs":{"projectId":"bench","gameId":"bench-game","revision":"r1","sourceSha256":"$digest",
 "frontendSha256":"$digest","mathSha256":"$digest","artSha256":"$digest","soundSha256":"$digest",
 "motionSha256":"$digest","animationSha256":"$digest"},
 "modes":[{"mode":"base","variant":"","costX100":"100","books":"books.jsonl.zst","weights":"weights.csv"}],
 "profiles":[{"name":"desktop","width":1280,"height":720,"currency":"EUR","language":"en","reducedMotion":false,"actions":[]}],
 "frontend":"$PWD/tests/fixtures/game","entry":"index.html","timeoutMs":30000}
JSON

# Runs a command under /usr/bin/time -v and prints one row of figures.
measure() {
  local label=$1
  shift
  /usr/bin/time -v -o "$work/time" "$@" >"$work/stdout" 2>"$work/stderr" || true
  awk -v label="$label" -v bytes="$bytes" -F': ' '
    /User time/ { user = $2 } /System time/ { sys = $2 } /Maximum resident/ { rss = $2 }
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); wall = 0; for (i = 1; i <= n; i++) wall = wall * 60 + p[i] }
    END { cpu = user + sys; printf "%-22s %8.1f %8.1f %10.0f %10.0f %9.1f\n", label, wall, cpu,
          bytes / 1e6 / wall, bytes / 1e6 / cpu, rss / 1024 }' "$work/time"
}

echo "library: $((bytes / 1000000)) MB uncompressed, $(($(stat -c %s "$work/books.jsonl.zst") / 1000000)) MB zstd -3, $(wc -l <"$work/books.jsonl") books"
printf '%-22s %8s %8s %10s %10s %9s\n' program "wall s" "cpu s" "MB/s wall" "MB/s cpu" "RSS MiB"
measure "lumivane-plan" "$build/bin/lumivane-plan" --release "$work/release.json" --out "$work/out" --sample 100 --seed 1
plan_said=$(cat "$work/stdout")
measure "zstd -d" zstd -q -d -c "$work/books.jsonl.zst"
measure "rapidjson (plain)" sh -c "\"$build/bin/jsonl_rapidjson\" <\"$work/books.jsonl\""
echo "$plan_said"
