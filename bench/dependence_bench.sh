#!/usr/bin/env bash
# Times the companion under a dependence model, whole processes, against the
# targets of correlated tests, and prints each time with its ratio to the
# target (below 1 meets it). A script run on demand, never a test: the figures
# depend on the machine's load.
#   bash bench/dependence_bench.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: dependence_bench.sh BUILD_DIR}
exe="$build/cli/parvolane-search"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 100 x 100 one-factor matrix r_ij = l_i l_j with loadings from 0.2 to 0.8,
# whose correlations all differ, so its levels are simulated.
awk 'BEGIN {
  n = 100
  for (i = 1; i <= n; i++) l[i] = 0.2 + 0.6 * (i - 1) / (n - 1)
  for (i = 1; i <= n; i++) {
    line = ""
    for (j = 1; j <= n; j++) line = line (j > 1 ? " " : "") (i == j ? 1 : sprintf("%.12f", l[i] * l[j]))
    print line
  }
}' > "$work/matrix.txt"

# 10,000 rows of 10 p-values, for apply --rows.
awk 'BEGIN {
  srand(1)
  print "id,s1,s2,s3,s4,s5,s6,s7,s8,s9,s10"
  for (r = 1; r <= 10000; r++) {
    line = "g" r
    for (i = 1; i <= 10; i++) line = line "," sprintf("%.6f", rand())
    print line
  }
}' > "$work/rows.csv"

# The best of three runs: its wall-clock and processor seconds (user + system;
# on a machine shared with other work the wall clock of a threaded run says
# less than the processor time).
best_of_three() {
  local best="" cpu="" TIMEFORMAT='%R %U %S'
  for _ in 1 2 3; do
    local times
    times=$( { time "$@" > /dev/null 2>&1; } 2>&1 )
    read -r real user sys <<< "$times"
    if [[ -z "$best" ]] || awk -v a="$real" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$real
      cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
    fi
  done
  echo "$best $cpu"
}

report() {
  local name=$1 target=$2
  shift 2
  local seconds cpu
  read -r seconds cpu <<< "$(best_of_three "$@")"
  awk -v n="$name" -v s="$seconds" -v c="$cpu" -v t="$target" \
    'BEGIN { printf "%-44s %8.3f s (processor %6.3f s)  target %6.3f s  ratio %6.2f\n", n, s, c, t, s / t }'
}

report "search --tests 50 --rho 0.3" 0.05 "$exe" search --tests 50 --rho 0.3
report "rules --tests 1029 --rho 0.3" 2 "$exe" rules --tests 1029 --rho 0.3
report "apply --rows --rho 0.3, 10000 x 10" 1 "$exe" apply --rows --rho 0.3 --id id "$work/rows.csv"
report "search, 100 x 100 matrix, 100000 draws" 2 "$exe" search --correlation "$work/matrix.txt"
