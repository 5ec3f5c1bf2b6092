#!/usr/bin/env python3
"""Prints the effective numbers of tests of the cases in dependence_test.cpp
(EffectiveTests.MatchPoolrsDefinitions), from poolr's definitions (Cinar &
Viechtbauer 2022, the meff() help page) written here with the standard
library only: the method's value, then floor(), kept within 1 .. k.

  nyholt  1 + (k - 1) (1 - var(lambda) / k), var with divisor k - 1
  liji    sum over i of [x_i >= 1] + (x_i - floor(x_i)), x_i = |lambda_i| + sqrt(2^-52)
  gao     the fewest largest eigenvalues whose share of the sum exceeds 0.995
  galwey  (sum sqrt(max(lambda, 0)))^2 / sum max(lambda, 0)

Run: python3 meff_reference.py
"""
import math
import statistics

ROOT = math.sqrt(2.0 ** -52)


def nyholt(ev):
    k = len(ev)
    return 1 + (k - 1) * (1 - statistics.variance(ev) / k)


def liji(ev):
    xs = [abs(v) + ROOT for v in ev]
    return math.fsum((1.0 if x >= 1 else 0.0) + (x - math.floor(x)) for x in xs)


def gao(ev):
    ordered = sorted(ev, reverse=True)
    total = math.fsum(ordered)
    running = 0.0
    for i, v in enumerate(ordered):
        running += v
        if running / total > 0.995:
            return i + 1
    return len(ev)


def galwey(ev):
    positive = [max(v, 0.0) for v in ev]
    return math.fsum(math.sqrt(v) for v in positive) ** 2 / math.fsum(positive)


CASES = {
    "TwoTests": [1.5, 0.5],
    "OneEigenvalueAboveTwo": [2.5, 0.3, 0.2],
    "RankOneWithRoundedEigenvalues": [3 + 8.881784197001252e-16, 0.0, -8.881784197001252e-16],
    "FourTests": [2.2, 1.1, 0.5, 0.2],
    "EveryEigenvalueBelowTwo": [1.9, 1.2, 0.6, 0.3],
}

for name, ev in CASES.items():
    values = [f(ev) for f in (nyholt, liji, gao, galwey)]
    floored = [max(1, min(len(ev), math.floor(v))) for v in values]
    print(name, ", ".join(repr(float(v)) for v in values), "->", floored)
