#!/usr/bin/env bash
# docs/book.schema.json against the strict book reading: the C++ side
# writes the reasons table's books with the strict reading's verdicts, the
# schema side validates them with the packages the manifest check pins.
#
#   book_schema_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-book-schema-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
source "$1/deploy/kubernetes/validate/ensure-packages"
"$2/book_cases_dump" "$1/docs/book.md" >"$scratch/cases.jsonl"
# Not exec: the trap removes the scratch folder when node is done.
BOOK_CASES=$scratch/cases.jsonl node --test "$1/tests/releaseqa/book_schema_test.mjs"
