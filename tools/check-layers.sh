#!/usr/bin/env bash
# Checks that no module includes a module above it: each folder may include
# only the folders listed beside it (and itself), and the single headers
# listed beside it. Prints every include that breaks the rule and exits 1
# when there is one.
#   tools/check-layers.sh [ROOT]
#
# A folder listed grants its headers and what they include. A single header
# listed grants that header alone: what it includes, and so on down, must be
# allowed to the module too. A header listed as forbidden may not be
# included by the module, directly or through another header.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

declare -A allowed=(
  [core]=""
  [stats]="core"
  [data]="core"
  [results]="core"
  # The pictures draw answers: the answers' picture data, no statistic.
  [plot]="core api/figure_data.h"
  [api]="core stats data"
  [cli]="core stats data results plot api"
  [ui]="core results api"
  [app]="core results ui plot"
  [bindings]="core stats data api"
  # The browser's module: the bindings' shared layer, the results file's lines, the figures.
  [web]="core stats data results plot api bindings"
)

declare -A forbidden=(
  # The search itself: the pictures compute no level of their own.
  [plot]="core/search.h"
)

# The project's headers a file includes, as paths from the root.
includes_of() {
  sed -nE 's/^#include "([a-z_]+\/[A-Za-z0-9_.\/]+)".*/\1/p' "$1"
}

status=0

# Checks header $2 (a path from the root), reached from file $3 through a
# header granted singly, against module $1's rules, and what it includes.
declare -A seen=()
check_granted() {
  local module=$1 header=$2 from=$3
  [[ -n ${seen[$module:$header]:-} ]] && return
  seen[$module:$header]=1
  local included
  while IFS= read -r included; do
    local folder=${included%%/*}
    if [[ " ${forbidden[$module]:-} " == *" $included "* ]]; then
      echo "$from: includes $included through $header; $module/ may not use it" >&2
      status=1
    elif [[ " ${allowed[$module]} " == *" $included "* || " ${allowed[$module]} " == *" $folder "* ||
            $folder == "$module" ]]; then
      if [[ " ${allowed[$module]} " == *" $included "* ]]; then
        check_granted "$module" "$included" "$from"
      elif [[ -n ${forbidden[$module]:-} ]]; then
        check_forbidden "$module" "$included" "$from"
      fi
    else
      echo "$from: includes $included through $header, above $module/ or beside it" >&2
      status=1
    fi
  done < <([[ -f $root/$header ]] && includes_of "$root/$header" || true)
}

# Checks header $2, which folder-granted or own include of module $1 reaches
# from file $3, for the module's forbidden headers, down its includes.
declare -A walked=()
check_forbidden() {
  local module=$1 header=$2 from=$3
  [[ -n ${walked[$module:$header]:-} ]] && return
  walked[$module:$header]=1
  local included
  while IFS= read -r included; do
    if [[ " ${forbidden[$module]} " == *" $included "* ]]; then
      echo "$from: includes $included through $header; $module/ may not use it" >&2
      status=1
    else
      check_forbidden "$module" "$included" "$from"
    fi
  done < <([[ -f $root/$header ]] && includes_of "$root/$header" || true)
}

for module in "${!allowed[@]}"; do
  [[ -d "$root/$module" ]] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    where=${file#"$root"/}
    included=$(sed -E 's/.*#include "([a-z_]+\/[A-Za-z0-9_.\/]+)".*/\1/' <<<"$line")
    folder=${included%%/*}
    if [[ " ${forbidden[$module]:-} " == *" $included "* ]]; then
      echo "$where: includes $included; $module/ may not use it" >&2
      status=1
      continue
    fi
    if [[ $folder == "$module" || " ${allowed[$module]} " == *" $folder "* ]]; then
      [[ -n ${forbidden[$module]:-} ]] && check_forbidden "$module" "$included" "$where"
      continue
    fi
    if [[ " ${allowed[$module]} " == *" $included "* ]]; then
      check_granted "$module" "$included" "$where"
      continue
    fi
    echo "$where: includes $folder/, above $module/ or beside it" >&2
    status=1
  done < <(grep -rnE '^#include "[a-z_]+/' "$root/$module" --include='*.h' --include='*.cpp' || true)
done
exit "$status"
