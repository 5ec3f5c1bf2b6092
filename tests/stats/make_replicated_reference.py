#!/usr/bin/env python3
"""Writes replicated_reference.inc: partial-conjunction p-values of H0^{u/k}
for a few sets of p-values and every u, computed with mpmath at 80 digits.

    python3 tests/stats/make_replicated_reference.py > tests/stats/replicated_reference.inc

Each p-value is the binary64 value of its text, taken exactly. With the
sorted p-values p_(1) <= ... <= p_(k) and n = k - u + 1:
  bonferroni  min(1, n p_(u))
  simes       min(1, min_{i=1..n} n / i p_(u-1+i))
  holm-min    max_{i<=u} min(1, (k - i + 1) p_(i))   (metapod's parallelHolmMin, min.n = u)
  fisher      P(chi^2_{2n} >= -2 sum_{i>=u} ln p_(i)) = Q(n, -sum ln p_(i)), mpmath's gammainc
  stouffer    Phibar(sum_{i>=u} Phibar^-1(p_(i)) / sqrt(n)), with Phibar(z) = erfc(z / sqrt 2) / 2
              and its inverse solved with findroot on log Phibar (no 1 - p anywhere)
"""
import mpmath as mp

mp.mp.dps = 80

SETS = {
    "ten": [0.001, 0.002, 0.003, 0.01, 0.04, 0.2, 0.3, 0.5, 0.7, 0.9],
    "tiny": [1e-300, 3e-200, 1e-50, 0.02, 0.5, 0.99],
    "ties": [0.01, 0.01, 0.01, 0.2],
}


def phibar(z):
    return mp.erfc(z / mp.sqrt(2)) / 2


def phibar_inverse(p):
    p = mp.mpf(p)
    if p == mp.mpf(1) / 2:
        return mp.mpf(0)
    if p > mp.mpf(1) / 2:
        return -phibar_inverse(1 - p)  # exact in mpmath at 80 digits for the values here
    guess = mp.sqrt(-2 * mp.log(p))
    return mp.findroot(lambda z: mp.log(phibar(z)) - mp.log(p), guess)


def methods(p, u):
    k = len(p)
    n = k - u + 1
    s = sorted(mp.mpf(x) for x in p)
    at = lambda i: s[i - 1]
    out = {}
    out["Bonferroni"] = min(1, n * at(u))
    out["Simes"] = min(1, min(mp.mpf(n) / i * at(u - 1 + i) for i in range(1, n + 1)))
    out["HolmMin"] = max(min(1, (k - i + 1) * at(i)) for i in range(1, u + 1))
    t = -mp.fsum(mp.log(x) for x in s[u - 1:])
    out["Fisher"] = mp.gammainc(n, t, mp.inf, regularized=True)
    z = mp.fsum(phibar_inverse(x) for x in s[u - 1:]) / mp.sqrt(n)
    out["Stouffer"] = phibar(z)
    return out


def literal(value):
    # Below the binary64 range the program's answer is the double nearest
    # the value, 0 here.
    if value < mp.mpf("4.9406564584124654e-324") / 2:
        return "0.0"
    return mp.nstr(value, 25, min_fixed=1, max_fixed=0)


print("// Written by make_replicated_reference.py (mpmath, 80 digits); do not edit.")
print("// {set, method, u, expected}")
for name, p in SETS.items():
    for u in range(1, len(p) + 1):
        for method, value in methods(p, u).items():
            print('{"%s", PcMethod::%s, %d, %s},' % (name, method, u, literal(value)))
