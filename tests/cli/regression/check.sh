#!/usr/bin/env bash
# Runs every case of cases.txt with BINARY and compares stdout, stderr, the
# exit status and every file the run wrote with expected/, byte for byte;
# prints a unified diff of the first difference of each failing case.
#
# --tolerant, for builds whose long double is not the x87 format (binary128
# on ARM64): a file that differs may still pass compare.py, which wants
# every token equal but the non-integer numbers, and those within 1e-14
# relative (1e-10 for a case with a dependence model, --rho or
# --correlation, whose integrals stop at an error estimate); the letters'
# outlines in a picture may differ by 1/64 (compare.py says why).
# PARVOLANE_EMULATOR (common.sh) runs a cross-built BINARY.
# Usage: check.sh [--tolerant] BINARY [CASE...]   (no CASE: all cases)
set -u
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
tolerant=false
if [[ ${1:-} == --tolerant ]]; then
  tolerant=true
  shift
fi
binary=$(realpath "$1")
shift
wanted=" $* "
actual=$(mktemp -d)
trap 'rm -rf "$actual"' EXIT
failed=()
count=0
within=()

# The outcome files of case $1 in folder $2, as names without the folder.
outcome_files() {
  local f
  for f in "$2/$1".out "$2/$1".err "$2/$1".status "$2/$1".file.*; do
    [[ -e $f ]] && printf '%s\n' "${f##*/}"
  done
}

# Whether the locale of a case's environment words ($1) writes "," as its
# decimal mark.
decimal_comma() {
  local word
  for word in $1; do
    if [[ $word == LC_ALL=* ]]; then
      [[ $(LC_ALL=${word#LC_ALL=} locale decimal_point 2>/dev/null) == , ]]
      return
    fi
  done
  return 1
}

# compare.py's options for outcome file $1 of a case with environment words
# $2 and args $3. A picture's letters are FreeType's outlines, which may
# differ by its fixed-point grid (1/64) from one processor to another.
tolerant_options() {
  local -a options=(--tolerance 1e-14)
  [[ " $3 " == *" --rho "* || " $3 " == *" --correlation "* ]] && options=(--tolerance 1e-10)
  decimal_comma "$2" && options+=(--decimal-comma)
  [[ $1 == *.svg ]] && options+=(--glyph-tolerance 0.015625)
  printf '%s\n' "${options[@]}"
}

check() {
  local name=$1
  local close=false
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
      if $tolerant; then
        local -a options
        mapfile -t options < <(tolerant_options "$f" "$2" "$3")
        local why
        if why=$(python3 "$here/compare.py" "${options[@]}" "$here/expected/$f" "$actual/$f"); then
          close=true
          continue
        fi
        echo "FAIL $name: $f differs beyond the tolerance (args: $3): $why"
      else
        echo "FAIL $name: $f differs (args: $3)"
      fi
      diff -u --label "expected/$f" --label "actual/$f" "$here/expected/$f" "$actual/$f" | head -n 40 | cut -c -300
    else
      continue
    fi
    failed+=("$name")
    return
  done
  $close && within+=("$name")
}

each_case check
if ((${#failed[@]} > 0)); then
  echo "${#failed[@]} of $count cases differ: ${failed[*]}"
  exit 1
fi
if $tolerant; then
  echo "all $count cases match, $((count - ${#within[@]})) byte for byte, ${#within[@]} within the tolerance: ${within[*]}"
else
  echo "all $count cases match"
fi
