#!/usr/bin/python3
"""apply_rows on a 1,000,000 x 10 NumPy array (one in ten values missing):
prints the best of three runs against the 0.5 s the module promises, and its
processor time against NumPy's np.sort(x, axis=1) on the same array (a row's
sort is part of the work; the module aims at no more than 4.5 times it).

    PYTHONPATH=BUILD/python python3 bench/bindings_bench.py [ROWS]
"""
import sys
import time

import numpy as np

import parvolane

TARGET_SECONDS = 0.5
TARGET_SORT_RATIO = 4.5
rows = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
rng = np.random.default_rng(1)
table = rng.uniform(size=(rows, 10)) ** 2
table[rng.uniform(size=table.shape) < 0.1] = np.nan

times = []
cpu = []
for _ in range(3):
    start, start_cpu = time.perf_counter(), time.process_time()
    out = parvolane.apply_rows(table)
    times.append(time.perf_counter() - start)
    cpu.append(time.process_time() - start_cpu)
best = min(times)
# CPU time (both threads) beside the wall time: on a busy machine the wall
# time says more about the other processes than about the module.
print(f"apply_rows {rows} x 10: best {best:.3f} s of {', '.join(f'{t:.3f}' for t in times)} "
      f"(CPU {min(cpu):.3f} s); {int(out['reject'].sum())} rows reject")
print(f"target {TARGET_SECONDS} s, ratio {best / TARGET_SECONDS:.2f} ({'met' if best < TARGET_SECONDS else 'missed'})")

sort_cpu = []
for _ in range(3):
    start_cpu = time.process_time()
    np.sort(table, axis=1)
    sort_cpu.append(time.process_time() - start_cpu)
ratio = min(cpu) / min(sort_cpu)
print(f"np.sort(x, axis=1): best CPU {min(sort_cpu):.3f} s; apply_rows / np.sort CPU ratio {ratio:.2f} "
      f"(target at most {TARGET_SORT_RATIO}: {'met' if ratio <= TARGET_SORT_RATIO else 'missed'})")
