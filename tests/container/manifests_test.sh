#!/usr/bin/env bash
# Installs the schema check's npm packages (pinned by its lockfile, into the
# git-ignored node_modules beside it) when they are missing or stale, then
# runs the manifest tests.
#
#   manifests_test.sh SOURCE_DIR
set -euo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-manifests-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
source "$1/deploy/kubernetes/validate/ensure-packages"
# Not exec: the trap removes the scratch folder when node is done.
node --test "$1/tests/container/manifests_test.mjs"
