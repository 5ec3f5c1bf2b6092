#!/usr/bin/env bash
# Times `parvolane-search apply --rows` on a gene table against reading the
# same file with cat (the floor of any program that reads it), in one run,
# and prints the ratio and the peak memory of each; then the same table
# gzip- and zstd-compressed against the plain run (target: gzip within 1.5x).
#
#   bench/rows_bench.sh BUILD_DIR [ROWS] [STUDIES]     (default 1000000 x 10)
#
# The table is written once to $TMPDIR (removed at the end): a header
# "gene s1 .. sN" and uniform p-values with 6 significant digits, about 98 MB
# for 1,000,000 x 10. Each command runs three times; the best time counts.
# The target for the TSV run on 1,000,000 x 10 is about 0.7 s, whole process.
set -euo pipefail
build="${1:?usage: rows_bench.sh BUILD_DIR [ROWS] [STUDIES]}"
rows="${2:-1000000}"
studies="${3:-10}"
companion="$build/cli/parvolane-search"
[[ -x $companion ]] || { echo "rows_bench.sh: $companion is not built" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "rows_bench.sh: needs /usr/bin/time (Debian package time)" >&2; exit 2; }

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
        f.write(f"g{r}\t" + "\t".join(f"{random.random():.6g}" for _ in range(studies)) + "\n")
PY

# Prints "SECONDS PEAK_KB" of the best of three runs of the command.
best() {
  local bestTime="" bestMemory=""
  for _ in 1 2 3; do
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

read -r catTime catMemory < <(best cat "$table")
read -r rowsTime rowsMemory < <(best "$companion" apply --rows --id gene "$table")
read -r jsonTime jsonMemory < <(best "$companion" apply --rows --id gene --json "$table")
size=$(stat -c %s "$table")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / (b > 0.001 ? b : 0.001) }'; }
printf 'table: %d rows x %d studies, %s MB\n' "$rows" "$studies" "$(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1e6 }')"
printf '%-28s %8s s %10s KB\n' "cat (floor)" "$catTime" "$catMemory"
printf '%-28s %8s s %10s KB   %s x cat\n' "apply --rows (TSV)" "$rowsTime" "$rowsMemory" \
  "$(ratio "$rowsTime" "$catTime")"
printf '%-28s %8s s %10s KB   %s x cat\n' "apply --rows --json" "$jsonTime" "$jsonMemory" \
  "$(ratio "$jsonTime" "$catTime")"
if ((rows == 1000000 && studies == 10)); then
  printf 'apply --rows (TSV) against the 0.7 s target: ratio %s (%s)\n' "$(awk -v a="$rowsTime" 'BEGIN { printf "%.2f", a / 0.7 }')" \
    "$(awk -v a="$rowsTime" 'BEGIN { print (a <= 0.7 ? "met" : "missed") }')"
fi

gzip -6 -c "$table" >"$table.gz"
zstd -q -3 -c "$table" >"$table.zst"
read -r gzipTime gzipMemory < <(best "$companion" apply --rows --id gene "$table.gz")
read -r zstdTime zstdMemory < <(best "$companion" apply --rows --id gene "$table.zst")
printf '%-28s %8s s %10s KB   %s x plain (target 1.5)\n' "apply --rows, gzip -6" "$gzipTime" "$gzipMemory" \
  "$(awk -v a="$gzipTime" -v b="$rowsTime" 'BEGIN { printf "%.2f", a / b }')"
printf '%-28s %8s s %10s KB   %s x plain\n' "apply --rows, zstd -3" "$zstdTime" "$zstdMemory" \
  "$(awk -v a="$zstdTime" -v b="$rowsTime" 'BEGIN { printf "%.2f", a / b }')"
