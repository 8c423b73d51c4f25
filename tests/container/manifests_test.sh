#!/usr/bin/env bash
# Installs the schema check's npm packages (pinned by its lockfile, into the
# git-ignored node_modules beside it) when they are missing or stale, then
# runs the manifest tests.
#
#   manifests_test.sh SOURCE_DIR
set -euo pipefail
validate=$1/deploy/kubernetes/validate
scratch=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-manifests-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch npm_config_cache=$scratch/npm-cache
installed=$validate/node_modules/.package-lock.json
if [ ! -f "$installed" ] || [ "$validate/package-lock.json" -nt "$installed" ]; then
  npm ci --prefix "$validate" --no-audit --no-fund --loglevel=error
fi
# Not exec: the trap removes the scratch folder when node is done.
node --test "$1/tests/container/manifests_test.mjs"
