#!/usr/bin/env bash
# Runs the origin benchmark five times over and prints the medians.
# Usage: bench/origin_bench.sh [build directory, default build]
set -euo pipefail
build="${1:-build}"
cmake --build "$build" --target origin_bench >/dev/null
exec "$build/bin/origin_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_filter='.*' "${@:2}"
