#!/usr/bin/env bash
# Checks that no module includes a module above it: each folder may include
# only the folders listed beside it (and itself). Prints every include that
# breaks the rule and exits 1 when there is one.
#   tools/check-layers.sh [ROOT]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

declare -A allowed=(
  [core]=""
  [stats]="core"
  [data]="core"
  [results]="core"
  [plot]="core"
  [api]="core stats data"
  [cli]="core stats data results plot api"
  [ui]="core results"
  [app]="core results ui plot"
  [bindings]="core stats data api"
)

status=0
for module in "${!allowed[@]}"; do
  [[ -d "$root/$module" ]] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    included=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$line")
    [[ $included == "$module" ]] && continue
    if [[ " ${allowed[$module]} " != *" $included "* ]]; then
      echo "${file#"$root"/}: includes $included/, above $module/ or beside it" >&2
      status=1
    fi
  done < <(grep -rnE '^#include "[a-z_]+/' "$root/$module" --include='*.h' --include='*.cpp' || true)
done
exit "$status"
