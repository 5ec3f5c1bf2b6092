#!/usr/bin/env bash
# The page's figures: the size of the folder tools/build-web.sh wrote, whole
# and with each file compressed by gzip -9 (targets: at most 3 MiB and 1 MiB);
# the search at the largest k, search({alpha: 0.05, tests: 1029,
# precision: 1e-4}), in headless Chromium against the native companion's
# whole process in the same run, medians of RUNS, and their ratio (target:
# within 5x); and the load to the first answer shown.
#   bench/web.sh OUT [BUILD_DIR] [RUNS]      (defaults: build, 5)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

out=$(cd "${1:?usage: bench/web.sh OUT [BUILD_DIR] [RUNS]}" && pwd)
build=$(cd "${2:-build}" && pwd)
runs=${3:-5}
search=$build/cli/parvolane-search
[[ -f $out/index.html ]] || { echo "web.sh: no $out/index.html (run tools/build-web.sh OUT)" >&2; exit 2; }
[[ -x $search ]] || { echo "web.sh: no $search (build the parvolane-search target)" >&2; exit 2; }

total=0
packed=0
while IFS= read -r -d '' file; do
  size=$(stat -c %s "$file")
  gz=$(gzip -9 -c "$file" | wc -c)
  total=$((total + size))
  packed=$((packed + gz))
  printf '%10d %10d  %s\n' "$size" "$gz" "${file#"$out"/}"
done < <(find "$out" -type f -print0 | sort -z)
mib() { awk -v b="$1" 'BEGIN { printf "%.2f MiB", b / 1048576 }'; }
echo "size of OUT: $total bytes ($(mib "$total"); target <= 3 MiB)"
echo "size of OUT, each file gzip -9: $packed bytes ($(mib "$packed"); target <= 1 MiB)"

/usr/bin/python3 "$here/tests/web/web_bench.py" "$out" "$search" "$runs"
