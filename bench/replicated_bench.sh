#!/usr/bin/env bash
# Times `apply --rows --replicated 3 --pc-method simes --adjust bh` against
# plain `apply --rows` on the same gene table, in one run, and prints the
# ratio of their times and the memory the adjustment adds per row (its
# target: 1.5 x the plain run's time, 16 bytes a row plus 64 MB above the
# plain run's peak).
#
#   bench/replicated_bench.sh BUILD_DIR [ROWS] [STUDIES] [RUNS]   (default 1000000 x 10, best of 3)
#
# The table is written once to $TMPDIR (removed at the end): a header
# "gene s1 .. sN" and uniform p-values with 6 significant digits, one cell
# in ten missing.
set -euo pipefail
build="${1:?usage: replicated_bench.sh BUILD_DIR [ROWS] [STUDIES] [RUNS]}"
rows="${2:-1000000}"
studies="${3:-10}"
runs="${4:-3}"
companion="$build/cli/parvolane-search"
[[ -x $companion ]] || { echo "replicated_bench.sh: $companion is not built" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "replicated_bench.sh: needs /usr/bin/time (Debian package time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
table="$work/genes.tsv"
python3 - "$table" "$rows" "$studies" <<'PY'
import random, sys
path, rows, studies = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(1)
with open(path, "w") as f:
    f.write("gene\t" + "\t".join(f"s{i}" for i in range(1, studies + 1)) + "\n")
    for r in range(rows):
        cells = ("" if random.random() < 0.1 else f"{random.random():.6g}" for _ in range(studies))
        f.write(f"g{r}\t" + "\t".join(cells) + "\n")
PY

# Prints "SECONDS PEAK_KB" of the best of the runs of the command.
best() {
  local bestTime="" bestMemory=""
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -o "$work/time" -f "%M" "$@" >/dev/null
    end=$(date +%s.%N)
    read -r memory <"$work/time"
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [[ -z $bestTime ]] || awk -v a="$seconds" -v b="$bestTime" 'BEGIN { exit !(a < b) }'; then
      bestTime=$seconds
      bestMemory=$memory
    fi
  done
  echo "$bestTime $bestMemory"
}

read -r plainTime plainMemory < <(best "$companion" apply --rows --id gene "$table")
read -r pcTime pcMemory < <(best "$companion" apply --rows --id gene --replicated 3 --pc-method simes "$table")
read -r adjTime adjMemory < <(best "$companion" apply --rows --id gene --replicated 3 --pc-method simes --adjust bh \
  "$table")
printf 'table: %d rows x %d studies\n' "$rows" "$studies"
printf '%-44s %8s s %10s KB\n' "apply --rows" "$plainTime" "$plainMemory"
printf '%-44s %8s s %10s KB   %s x plain\n' "  --replicated 3 --pc-method simes" "$pcTime" "$pcMemory" \
  "$(awk -v a="$pcTime" -v b="$plainTime" 'BEGIN { printf "%.2f", a / b }')"
printf '%-44s %8s s %10s KB   %s x plain (target 1.5)\n' "  ... --adjust bh (spool, second pass)" "$adjTime" \
  "$adjMemory" "$(awk -v a="$adjTime" -v b="$plainTime" 'BEGIN { printf "%.2f", a / b }')"
awk -v a="$adjMemory" -v b="$plainMemory" -v n="$rows" \
  'BEGIN { printf "memory above the plain run: %.1f MB (target: 16 bytes a row + 64 MB = %.1f MB)\n", (a - b) / 1024, (16 * n) / 1048576 + 64 }'
