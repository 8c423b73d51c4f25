#!/usr/bin/env bash
# Wall time of one work order (the fixture game's sample round) run by the
# bare worker and by the worker's image under podman, alternating so that a
# change in the machine's load touches both alike. The bare run sees the
# order at /input and /output through a private mount namespace, as
# scripts/demo runs it; the container run is the pipeline's
# (--network none --read-only --user 65534 --tmpfs /tmp, /input read-only).
# Prints each run's seconds and the medians. Needs root and the image
# (scripts/image builds it, or finds it current).
#
#   bench/container_timing.sh [ROUNDS, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
rounds=${1:-5}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-container-timing.XXXXXX")
export TMPDIR=$scratch/tmp
mkdir -p "$TMPDIR"
export CONTAINERS_CONF=$top/deploy/podman/containers.conf
container=lumivane-timing-$$
trap 'podman rm --force --ignore "$container" >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT

image=$(scripts/image | tail -n 1)
bin=$top/build/bin
cmake --build build --target lumivane-workorder >/dev/null

input=$scratch/input
output=$scratch/output
mkdir -p "$input" "$output"
cp -r tests/fixtures/game "$input/frontend"
"$bin/lumivane-workorder" --frontend "$input/frontend" --entry index.html \
  --book tests/fixtures/rounds/sample-round.json --scenario tests/fixtures/rounds/sample-scenario.json \
  --timeout-ms 60000 -o "$input/work.json"
chmod -R a+rX "$scratch"
chmod 0777 "$output"
root=$scratch/root
mkdir -p "$root"

bare() {
  unshare --mount --propagation private --fork env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    ROOT="$root" IN="$input" OUT="$output" BIN="$bin" bash -c '
    set -e
    mount -t tmpfs -o mode=0755 lumivane-bench "$ROOT"
    for d in usr etc dev proc sys tmp var run; do
      [ -d "/$d" ] || continue
      mkdir -p "$ROOT/$d"
      mount --rbind "/$d" "$ROOT/$d"
    done
    for l in bin lib lib64 sbin; do [ -L "/$l" ] && ln -s "$(readlink "/$l")" "$ROOT/$l"; done
    mkdir -p "$ROOT/input" "$ROOT/output" "$ROOT/worker"
    mount --bind "$IN" "$ROOT/input"
    mount -o remount,bind,ro "$ROOT/input"
    mount --bind "$OUT" "$ROOT/output"
    mount --bind "$BIN" "$ROOT/worker"
    exec chroot "$ROOT" /worker/lumivane'
}

contained() {
  podman run --rm --name "$container" --network none --read-only --user 65534 --tmpfs /tmp \
    -v "$input:/input:ro" -v "$output:/output" "$image"
}

# One run's wall seconds; a failed run stops the benchmark.
timed() {
  local start end
  start=$(date +%s.%N)
  if ! "$1" >"$scratch/result.json" 2>"$scratch/stderr"; then
    echo "$1 run failed: $(cat "$scratch/stderr")" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# One unmeasured run each, so neither pays for a cold page cache.
timed bare >/dev/null
timed contained >/dev/null
: >"$scratch/bare.times"
: >"$scratch/contained.times"
for ((i = 1; i <= rounds; i++)); do
  b=$(timed bare)
  c=$(timed contained)
  echo "$b" >>"$scratch/bare.times"
  echo "$c" >>"$scratch/contained.times"
  printf 'round %d: bare %.2f s, container %.2f s\n' "$i" "$b" "$c"
done
printf 'median of %d: bare %.2f s, container %.2f s (image %s, %s)\n' "$rounds" \
  "$(median <"$scratch/bare.times")" "$(median <"$scratch/contained.times")" "$image" \
  "$(podman image inspect --format '{{.Size}}' "$image" | numfmt --to=si)B"
