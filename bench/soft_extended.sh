#!/usr/bin/env bash
# The software extended arithmetic against the x87 unit: the companion's
# `search --tests 1029 --precision 1e-4` (k' and alpha' both scanned) from a
# hardware build and from a build configured with -DPARVOLANE_SOFT_EXTENDED=ON,
# RUNS rounds of one run each, interleaved so that other load slows both
# alike. Prints the median processor time (user + system) and wall time of
# each and the ratio soft / hardware (target: at most 3 in processor time).
#   bench/soft_extended.sh [HARDWARE_BUILD] [SOFT_BUILD] [RUNS]   (defaults: build, build-soft, 15)
# The two answers are compared too: they must be the same bytes.
set -euo pipefail
hard=${1:-build}/cli/parvolane-search
soft=${2:-build-soft}/cli/parvolane-search
runs=${3:-15}
for binary in "$hard" "$soft"; do
  [[ -x $binary ]] || { echo "soft_extended.sh: no $binary (build the parvolane-search target)" >&2; exit 2; }
done
exec python3 - "$hard" "$soft" "$runs" <<'PY'
import resource, statistics, subprocess, sys, time
hard, soft, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
args = ["search", "--tests", "1029", "--precision", "1e-4", "--json"]
answers, cpu, wall = {}, {hard: [], soft: []}, {hard: [], soft: []}
for _ in range(runs):
    for binary in (hard, soft):
        before, start = resource.getrusage(resource.RUSAGE_CHILDREN), time.perf_counter()
        out = subprocess.run([binary, *args], stdout=subprocess.PIPE, check=True).stdout
        after, end = resource.getrusage(resource.RUSAGE_CHILDREN), time.perf_counter()
        cpu[binary].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
        wall[binary].append(end - start)
        answers.setdefault(binary, out)
if answers[hard] != answers[soft]:
    sys.exit("soft_extended.sh: the two builds answer differently")
h, s = statistics.median(cpu[hard]), statistics.median(cpu[soft])
hw, sw = statistics.median(wall[hard]), statistics.median(wall[soft])
print(f"search --tests 1029 --precision 1e-4, {runs} runs each (medians)")
print(f"  hardware: {h * 1000:7.1f} ms processor, {hw * 1000:7.1f} ms wall")
print(f"  software: {s * 1000:7.1f} ms processor, {sw * 1000:7.1f} ms wall")
print(f"  soft / hardware: {s / h:.2f} in processor time (target <= 3), {sw / hw:.2f} in wall time")
PY
