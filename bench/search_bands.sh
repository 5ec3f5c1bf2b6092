#!/bin/sh
# Times the companion's search on the stall bands (alpha near 1, subnormal
# alpha) at k = 1029 and prints each band's time, and its ratio to an older
# build when one is given. A run of the older build is cut after LIMIT
# seconds and shown as ">LIMIT".
#   bench/search_bands.sh NEW_BINARY [OLD_BINARY [LIMIT]]
set -eu
new=$1
old=${2:-}
limit=${3:-120}

seconds() {
  # Wall time of one run in seconds, or an empty string when it was cut.
  start=$(date +%s.%N)
  if timeout "$limit" "$@" >/dev/null 2>&1; then
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }' 
  fi
}

printf '%-16s %-9s %10s %10s %8s\n' alpha precision new old ratio
for alpha in 0.9999999999995 1e-320 0.99999999999999; do
  for precision in 1e-4 1e-5 1e-6; do
    t_new=$(seconds "$new" --tests 1029 --alpha "$alpha" --precision "$precision")
    t_old="" ratio=""
    if [ -n "$old" ]; then
      t_old=$(seconds "$old" --tests 1029 --alpha "$alpha" --precision "$precision")
      if [ -n "$t_old" ] && [ -n "$t_new" ]; then
        ratio=$(awk -v a="$t_old" -v b="$t_new" 'BEGIN { printf "%.0fx", a / b }')
      elif [ -z "$t_old" ]; then
        ratio=$(awk -v a="$limit" -v b="$t_new" 'BEGIN { printf ">%.0fx", a / b }')
        t_old=">$limit"
      fi
    fi
    printf '%-16s %-9s %10s %10s %8s\n' "$alpha" "$precision" "${t_new:-cut}" "$t_old" "$ratio"
  done
done
