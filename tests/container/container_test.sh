#!/usr/bin/env bash
# The worker's image under a real container engine, run the way a pipeline
# runs it: no network, a read-only root, user 65534, /tmp in memory, /input
# read-only. Builds the image from the programs under test (cached by their
# hash), then runs the fixture game's work order three ways:
#   1. the worker as the entry point: status 0, one result that the verifier
#      passes, a screenshot in /output;
#   2. the job entry point: the same result stored as /output/result.json,
#      with /output/run.json binding it to the order (the verifier's --run);
#   3. the job entry point with an order the worker refuses (a time budget
#      under its minimum): status 2 and /output/failure.json with the
#      worker's error line;
#   4. the job entry point stopped by the engine (SIGTERM to the container's
#      first process) while the worker waits for a page that never declares
#      its adapter: the worker gets the signal and ends on its own, long
#      before its budget, and the job stores what it reported;
#   5. the worker on the engine-built game (tests/fixtures/engine-game,
#      built by scripts/setup): the verifier passes its result;
#   6. a plan of three orders staged by lumivane-plan --stage and run as a
#      cluster's pods run it: index I with orders/I/work.json and the one
#      shared frontend/ mounted read-only at /input/work.json and
#      /input/frontend, results/I at /output; lumivane-report gathers the
#      three into one passing release verdict.
#
#   container_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)

# Everything this test makes lives in one private directory, the engine's
# own temporary files included.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-container-test.XXXXXX")
export TMPDIR=$scratch/tmp
mkdir -p "$TMPDIR"
export CONTAINERS_CONF=$src/deploy/podman/containers.conf
names=()
cleanup() {
  for n in "${names[@]}"; do podman rm --force --ignore "$n" >/dev/null 2>&1 || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
check() {  # description, command...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

image=$("$src/scripts/image" --bin "$bin" | tail -n 1)
echo "image: $image"
config=$(podman image inspect --format '{{.Config.User}} {{json .Config.Entrypoint}}' "$image")
check "the image runs as 65534 with the worker as its entry point" \
  test "$config" = '65534:65534 ["/usr/local/bin/lumivane"]'

# pack DIR [lumivane-workorder options...]: DIR/work.json for the front-end
# in DIR/frontend and the sample round, readable by the container's user,
# who owns nothing here.
pack() {
  local dir=$1
  shift
  "$bin/lumivane-workorder" \
    --frontend "$dir/frontend" --entry index.html \
    --book "$src/tests/fixtures/rounds/sample-round.json" \
    --scenario "$src/tests/fixtures/rounds/sample-scenario.json" \
    --timeout-ms 60000 -o "$dir/work.json" "$@"
  chmod -R a+rX "$dir"
}

# The demo's work order: the fixture game and the sample round.
input=$scratch/input
mkdir -p "$input"
cp -r "$src/tests/fixtures/game" "$input/frontend"
pack "$input"
chmod a+rx "$scratch"

# How a pipeline or a cluster isolates every run.
isolation=(--network none --read-only --user 65534 --tmpfs /tmp)

# run NAME INPUT [podman run options...]: the container with its own
# writable /output at $scratch/NAME; its stdout, stderr and status saved
# beside it.
run() {
  local name=$1 in=$2
  shift 2
  local out=$scratch/$name
  mkdir -p "$out/output"
  chmod 0777 "$out/output"
  local container=lumivane-test-$$-$name
  names+=("$container")
  set +e
  podman run --rm --name "$container" "${isolation[@]}" \
    -v "$in:/input:ro" -v "$out/output:/output" \
    "$@" "$image" >"$out/stdout" 2>"$out/stderr"
  echo $? >"$out/status"
  set -e
}

verify() {  # result file
  "$bin/lumivane-verify" "$input/work.json" "$1" >/dev/null
}

run worker "$input"
echo "worker: status $(cat "$scratch/worker/status"), stderr: $(head -c 400 "$scratch/worker/stderr")"
check "the worker exits 0" test "$(cat "$scratch/worker/status")" = 0
check "the verifier passes the worker's result" verify "$scratch/worker/stdout"
check "the screenshot is in /output" test -s "$scratch/worker/output/screenshot.png"
check "the worker leaves nothing else in /output" test "$(ls -A "$scratch/worker/output")" = screenshot.png

run job "$input" --entrypoint /usr/local/bin/lumivane-job
echo "job: status $(cat "$scratch/job/status")"
check "the job exits 0" test "$(cat "$scratch/job/status")" = 0
check "the job stores result.json" test -s "$scratch/job/output/result.json"
check "the job stores no failure.json" test ! -e "$scratch/job/output/failure.json"
check "the verifier passes the stored result" verify "$scratch/job/output/result.json"
check "the job keeps frames: ready, events and final" \
  test "$(ls "$scratch/job/output/frames" | grep -c -e '-ready.png$' -e '-event-' -e '-final.png$')" -ge 3
check "the job's run record binds the result, screenshot, frames and order, and the screen showed the round" \
  "$bin/lumivane-verify" --run "$scratch/job/output/run.json" "$input/work.json" "$scratch/job/output/result.json"

# The same order with a time budget under the worker's minimum: well-formed,
# so decoded, then refused before a browser starts.
refused=$scratch/refused-input
cp -r "$input" "$refused"
sed -i 's/"timeoutMs":60000/"timeoutMs":999/' "$refused/work.json"
check "the refused order differs from the demo's" grep -q '"timeoutMs":999' "$refused/work.json"
chmod -R a+rX "$refused"
run failing "$refused" --entrypoint /usr/local/bin/lumivane-job
failure=$scratch/failing/output/failure.json
echo "failing: status $(cat "$scratch/failing/status"), failure.json: $(cat "$failure" 2>/dev/null)"
check "the job exits with the worker's status 2" test "$(cat "$scratch/failing/status")" = 2
check "the job stores no result.json" test ! -e "$scratch/failing/output/result.json"
check "failure.json holds the status and the worker's error line" \
  grep -qx '{"status":2,"error":"browser observation could not complete: browser QA: invalid or changed evidence"}' \
  "$failure"

# The engine's stop: SIGTERM, then SIGKILL after the grace time. The order's
# page never declares an adapter, so the worker waits for it for the whole
# 60 s budget unless the stop reaches it; a first process that ignored or
# kept the signal would be killed after 30 s (status 137) instead.
stalled=$scratch/stalled-input
mkdir -p "$stalled/frontend"
echo '<!doctype html><title>no adapter</title>' >"$stalled/frontend/index.html"
pack "$stalled"
stopped=$scratch/stopped
# `run` goes on in the background; the container's name is known here so
# that the clean-up finds it.
container=lumivane-test-$$-stopped
names+=("$container")
run stopped "$stalled" --entrypoint /usr/local/bin/lumivane-job &
running=$!
for _ in $(seq 300); do
  [ "$(podman container inspect --format '{{.State.Running}}' "$container" 2>/dev/null)" = true ] && break
  sleep 0.1
done
sleep 2
podman stop --time 30 "$container" >/dev/null 2>&1 || true
wait "$running"
status=$(cat "$stopped/status")
echo "stopped: status $status, output: $(ls "$stopped/output" | tr '\n' ' ')"
# Whether the worker reports the cut-short drive as a result or a failure is
# its own business; the job must store exactly the one that matches.
outcome_matches() {
  if [ "$status" -eq 0 ]; then
    test -s "$stopped/output/result.json" && test ! -e "$stopped/output/failure.json"
  else
    grep -q "^{\"status\":$status,\"error\":" "$stopped/output/failure.json" &&
      test ! -e "$stopped/output/result.json"
  fi
}
check "the stop reached the worker (the job was not killed)" test "$status" -ne 137
check "the stopped job stores the one outcome that matches its status" outcome_matches

# The engine-built game (WebGL, WebAssembly, web fonts, Web Audio, a media
# element) in the image's own browser: the worker passes it there as on the host.
engine=$scratch/engine-input
mkdir -p "$engine"
cp -r "$src/tests/fixtures/engine-game/dist" "$engine/frontend"
pack "$engine" --action replay --action skip --action turbo --action wait:complete
run engine "$engine"
echo "engine: status $(cat "$scratch/engine/status"), stderr: $(head -c 400 "$scratch/engine/stderr")"
check "the worker passes the engine-built game in the image" \
  "$bin/lumivane-verify" "$engine/work.json" "$scratch/engine/stdout"

# A release staged once and run as the Indexed Job's pods run it. One book
# on three profiles gives three orders; the plan's folder stays with the
# tester, the stage is the release volume.
release=$scratch/release
mkdir -p "$release"
cp -r "$src/tests/fixtures/game" "$release/frontend"
tr -d '\n' <"$src/tests/fixtures/rounds/sample-round.json" >"$release/books.jsonl"
echo >>"$release/books.jsonl"
node -e '
  const s = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const profile = (name, width, height) => ({ ...s.profile, name, width, height });
  const { mode, variant, costX100 } = s.selection;
  console.log(JSON.stringify({
    inputs: s.inputs,
    modes: [{ mode, variant, costX100, books: "books.jsonl" }],
    profiles: [profile("desktop", 1280, 720), profile("square", 800, 800), profile("tall", 720, 1280)],
    frontend: "frontend", entry: "index.html", timeoutMs: 60000,
  }));' "$src/tests/fixtures/rounds/sample-scenario.json" >"$release/release.json"
volume=$scratch/volume
"$bin/lumivane-plan" --release "$release/release.json" --out "$release/plan" --stage "$volume" >"$release/plan.out"
cat "$release/plan.out"
staged_layout() {
  (cd "$volume" && ls && ls orders && ls orders/*) | tr '\n' ' '
}
check "the stage holds three orders of one work.json each, one front end and the index" \
  test "$(staged_layout)" = 'frontend index.json orders 0 1 2 orders/0: work.json  orders/1: work.json  orders/2: work.json '
# Each pod mounts exactly its order and the shared front end, as job.yaml does.
pods=()
for i in 0 1 2; do
  mkdir -p "$volume/results/$i"
  chmod 0777 "$volume/results/$i"
  container=lumivane-test-$$-pod-$i
  names+=("$container")
  (
    set +e
    podman run --rm --name "$container" "${isolation[@]}" \
      -v "$volume/orders/$i/work.json:/input/work.json:ro" -v "$volume/frontend:/input/frontend:ro" \
      -v "$volume/results/$i:/output" --entrypoint /usr/local/bin/lumivane-job \
      "$image" >"$scratch/pod-$i.stdout" 2>"$scratch/pod-$i.stderr"
    echo $? >"$scratch/pod-$i.status"
  ) &
  pods+=($!)
done
wait "${pods[@]}"
for i in 0 1 2; do
  echo "pod $i: status $(cat "$scratch/pod-$i.status"), output: $(ls "$volume/results/$i" | tr '\n' ' ')"
  check "pod $i passes its order" test "$(cat "$scratch/pod-$i.status")" = 0
done
set +e
"$bin/lumivane-report" --plan "$release/plan" --out "$scratch/release-report" "$volume/results" \
  2>"$scratch/release-report.stderr"
gathered=$?
set -e
cat "$scratch/release-report.stderr"
check "lumivane-report gathers the pods into a passing release" test "$gathered" = 0
check "the release verdict: 3 planned, 3 ran, 3 passed, nothing missing or unbound" \
  grep -q '"release":{"planned":3,"ran":3,"passed":3,"failed":0,"errors":0,"refused":0,"missing":\[\],"flaky":\[\],"duplicate":\[\],"unbound":\[\]' \
  "$scratch/release-report/summary.json"
# index.json and the report name each index's order alike.
index_names() { grep -o '"name":"[^"]*"' "$volume/index.json" | sort; }
report_names() { ls "$scratch/release-report/orders" | sed 's/.*/"name":"&"/' | sort; }
check "index.json names the orders as the report does" test "$(index_names)" = "$(report_names)"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
