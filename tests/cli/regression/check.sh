#!/usr/bin/env bash
# Runs every case of cases.txt with BINARY and compares stdout, stderr, the
# exit status and every file the run wrote with expected/, byte for byte;
# prints a unified diff of the first difference of each failing case.
# Usage: check.sh BINARY [CASE...]   (no CASE: all cases)
set -u
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
binary=$(realpath "$1")
shift
wanted=" $* "
actual=$(mktemp -d)
trap 'rm -rf "$actual"' EXIT
failed=()
count=0

# The outcome files of case $1 in folder $2, as names without the folder.
outcome_files() {
  local f
  for f in "$2/$1".out "$2/$1".err "$2/$1".status "$2/$1".file.*; do
    [[ -e $f ]] && printf '%s\n' "${f##*/}"
  done
}

check() {
  local name=$1
  [[ $wanted != "  " && $wanted != *" $name "* ]] && return
  count=$((count + 1))
  if [[ ! -e $here/expected/$name.status ]]; then
    echo "FAIL $name: no expected outcome (record it with record.sh)"
    failed+=("$name")
    return
  fi
  run_case "$binary" "$actual" "$@"
  local f
  for f in $( (outcome_files "$name" "$here/expected"; outcome_files "$name" "$actual") | sort -u); do
    if [[ ! -e $here/expected/$f ]]; then
      echo "FAIL $name: the run wrote $f, which is not expected"
    elif [[ ! -e $actual/$f ]]; then
      echo "FAIL $name: the run did not write $f"
    elif ! cmp -s "$here/expected/$f" "$actual/$f"; then
      echo "FAIL $name: $f differs (args: $3)"
      diff -u --label "expected/$f" --label "actual/$f" "$here/expected/$f" "$actual/$f" | head -n 40 | cut -c -300
    else
      continue
    fi
    failed+=("$name")
    return
  done
}

each_case check
if ((${#failed[@]} > 0)); then
  echo "${#failed[@]} of $count cases differ: ${failed[*]}"
  exit 1
fi
echo "all $count cases match"
