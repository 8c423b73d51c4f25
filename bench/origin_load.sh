#!/usr/bin/env bash
# 200 concurrent connections against the replay origin for 30 seconds (one
# run; the figures are from that run). Override with ORIGIN_LOAD_SECONDS and
# ORIGIN_LOAD_CONNECTIONS.
# Usage: bench/origin_load.sh [build directory, default build]
set -euo pipefail
build="${1:-build}"
cmake --build "$build" --target origin_load_bench >/dev/null
exec "$build/bin/origin_load_bench" --benchmark_counters_tabular=true "${@:2}"
