#!/usr/bin/env bash
# Records the expected outcome of every case in cases.txt from BINARY into
# expected/. Run once from the companion whose outputs are the reference, and
# again only for a case you add or for an output changed on purpose.
# Usage: record.sh BINARY [CASE...]   (no CASE: all cases, expected/ rebuilt)
set -u
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
binary=$(realpath "$1")
shift
wanted=" $* "

record() {
  [[ $wanted != "  " && $wanted != *" $1 "* ]] && return
  rm -f "$here/expected/$1".*
  run_case "$binary" "$here/expected" "$@"
  echo "$1: status $(cat "$here/expected/$1.status")"
}

[[ $# -eq 0 ]] && rm -rf "$here/expected"
mkdir -p "$here/expected"
each_case record
