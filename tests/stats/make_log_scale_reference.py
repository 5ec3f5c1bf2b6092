#!/usr/bin/env python3
"""Writes log_scale_reference.inc: p-values from their logs, binomial tails
and partial-conjunction p-values in log space, computed with mpmath at 60
digits (its exponent range is unlimited, so 1e-20000 is an ordinary number).

    python3 tests/stats/make_log_scale_reference.py > tests/stats/log_scale_reference.inc

p from -log10 p and from ln p. 10^-x and e^l are evaluated at 60 digits and
rounded to the nearest double by Python's exact rational-to-float rounding
(ties to even, subnormals and 0 included). At 60 digits the value lies
within 1e-55 relative of the exact one, and no double input here lies
within 2^-150 of a rounding boundary (the script checks that), so the
rounding is the correct one. Besides a few thousand random arguments (over
the whole range, near the subnormal boundary and near the underflow to 0,
tiny ones, and ones with three decimals as tables print them), the table has
the arguments nearest a halfway point between two doubles found among
200,000 more random ones: the hard cases of a rounding test.

The binomial tail ln P(Bin(n, p) >= a) is the sum of its terms with exact
binomial coefficients, p = e^lnP and q = -expm1(lnP); above 1/2 it is
log1p(-lower tail), so that a tail within 1e-300 of 1 keeps its digits.

Partial-conjunction p-values follow their definitions in stats/replicated.h
on ln p: Bonferroni, Simes and Holm-min as logs of their products; Fisher
as mpmath's regularized upper incomplete gamma (checked against the closed
form e^-t sum_{j<n} t^j / j! to 1e-40 relative; above 1/2, log1p of minus
the lower tail's series); Stouffer with the normal
quantile solved from log(erfc(z / sqrt 2) / 2) = ln p on a proved bracket
(Illinois), and the combined tail as that same log.
"""

import fractions
import math
import random
import sys

import mpmath as mp

mp.mp.dps = 60

METHODS = ["Bonferroni", "Simes", "Fisher", "Stouffer", "HolmMin"]


def to_double(x):
    """x rounded to the nearest double, subnormals and 0 included."""
    x = mp.mpf(x)
    if mp.isinf(x):
        return float(x)
    man, exp = abs(x).man_exp
    if man == 0:
        return 0.0
    return math.copysign(float(fractions.Fraction(man) * fractions.Fraction(2) ** exp), float(mp.sign(x)))


def boundary_distance(v):
    """How far v lies from the nearest rounding boundary, in ulps of its
    double (about 1/2 for an easy case, near 0 for a hard one)."""
    y = to_double(v)
    if y == 0:
        return mp.mpf(0.5) - v / mp.mpf(2) ** -1074 if v > 0 else mp.mpf(0.5)
    ulp = mp.mpf(math.ulp(y))
    below = mp.mpf(y) - mp.mpf(y - math.nextafter(y, 0)) / 2
    above = mp.mpf(y) + ulp / 2
    return min(abs(v - below), abs(v - above)) / ulp


def rounded(v, what):
    if boundary_distance(v) < mp.mpf(2) ** -90:
        raise SystemExit("too close to a rounding boundary for 60 digits: " + what)
    return to_double(v)


def p_from_neg_log10(x):
    return mp.power(10, -mp.mpf(x))


def p_from_ln(l):
    return mp.exp(mp.mpf(l))


def random_arguments(rng, top, subnormal_from, zero_from):
    """Arguments on a log scale (x = -log10 p or -l): over the whole range,
    near the subnormal boundary and near the underflow to 0, tiny ones, and
    three-decimal ones."""
    out = [0.0, 5e-324, 1e-300, 1e-17, 2.0**-60, 1.0, 2.0, 10.0, subnormal_from, zero_from, top]
    out += [rng.uniform(0, top) for _ in range(700)]
    out += [rng.uniform(subnormal_from - 1, subnormal_from + 1) for _ in range(250)]
    out += [rng.uniform(zero_from - 0.05, zero_from + 0.01) for _ in range(250)]
    out += [10 ** rng.uniform(-300, -1) for _ in range(150)]
    out += [round(rng.uniform(0, top), 3) for _ in range(250)]
    return out


def hard_arguments(rng, f, top, count):
    candidates = []
    for _ in range(200000):
        x = rng.uniform(0, top)
        candidates.append((boundary_distance(f(x)), x))
    candidates.sort()
    return [x for _, x in candidates[:count]]


def ln_binomial_upper_tail(n, a, ln_p):
    ln_p = mp.mpf(ln_p)
    p = mp.exp(ln_p)
    q = -mp.expm1(ln_p)

    def term(j):
        return mp.binomial(n, j) * p**j * q ** (n - j)

    upper = mp.fsum(term(j) for j in range(a, n + 1))
    if upper > 0.5:
        return mp.log1p(-mp.fsum(term(j) for j in range(0, a)))
    return mp.log(upper)


def ln_phibar(z):
    return mp.log(mp.erfc(z / mp.sqrt(2)) / 2)


def ln_normal_upper_tail(z):
    if z >= 0:
        return ln_phibar(z)
    return mp.log1p(-mp.erfc(-z / mp.sqrt(2)) / 2)


def upper_quantile_of_small(ln_p):
    """The z > 0 with Phibar(z) = e^ln_p < 1/2: ln Phibar(0) = ln 1/2 is above
    ln_p, and ln Phibar(s) < -s^2/2 = ln_p at s = sqrt(-2 ln_p) (the tail is
    below phi(s) / s <= e^(-s^2/2) for s >= 1/sqrt(2 pi))."""
    s = mp.sqrt(-2 * ln_p)
    hi = max(s, mp.mpf(1))
    return mp.findroot(lambda z: ln_phibar(z) - ln_p, (mp.mpf(0), hi), solver="illinois")


def normal_upper_quantile(ln_p):
    ln_p = mp.mpf(ln_p)
    if ln_p < mp.log(0.5):
        return upper_quantile_of_small(ln_p)
    return -upper_quantile_of_small(mp.log(-mp.expm1(ln_p)))


def ln_fisher(lns):
    t = -mp.fsum(mp.mpf(l) for l in lns)
    n = len(lns)
    q = mp.gammainc(n, t, mp.inf, regularized=True)
    closed = mp.exp(-t) * mp.fsum(t**j / mp.factorial(j) for j in range(n))
    if abs(q / closed - 1) > mp.mpf("1e-40"):
        raise SystemExit("gammainc and the closed form disagree at n %d, t %s" % (n, t))
    if q > 0.5:
        # 1 - Q(n, t) = e^-t sum_{j>=n} t^j / j!: here t < n + 1, so 400 terms
        # leave a rest below 1e-300 of the first.
        if t == 0:
            return mp.mpf(0)
        return mp.log1p(-mp.exp(-t) * mp.fsum(t**j / mp.factorial(j) for j in range(n, n + 400)))
    return mp.log(q)


def ln_pc(method, lns, u):
    """ln of the partial-conjunction p-value for sorted ln p (floats, -inf for
    an exact 0)."""
    k = len(lns)
    n = k - u + 1
    neg_inf = mp.mpf("-inf")
    at = lambda i: mp.mpf(lns[i - 1])  # noqa: E731
    combined = lns[u - 1 :]
    if method == "Bonferroni":
        return min(mp.mpf(0), mp.log(n) + at(u))
    if method == "Simes":
        return min(mp.mpf(0), min(mp.log(mp.mpf(n) / i) + at(u - 1 + i) for i in range(1, n + 1)))
    if method == "HolmMin":
        return max(min(mp.mpf(0), mp.log(k - i + 1) + at(i)) for i in range(1, u + 1))
    if method == "Fisher":
        if any(l == -math.inf for l in combined):
            return neg_inf
        return ln_fisher(combined)
    if method == "Stouffer":
        if any(l == -math.inf for l in combined):
            return neg_inf
        if any(l == 0 for l in combined):
            return mp.mpf(0)
        z = mp.fsum(normal_upper_quantile(l) for l in combined) / mp.sqrt(n)
        return ln_normal_upper_tail(z)
    raise ValueError(method)


def ln_of(text):
    return to_double(mp.log(mp.mpf(text)))


def pc_sets(rng):
    extreme = [ln_of(t) for t in ["1e-20000", "1e-3796", "1e-400", "1e-320", "1e-300", "1e-5", "0.3", "0.9999"]]
    ties = [ln_of("1e-400")] * 4 + [ln_of("0.5")] * 2
    near_one = [ln_of("1e-300"), -1e-12, -1e-300, 0.0]
    with_zero = [-math.inf, ln_of("1e-5"), ln_of("0.2"), ln_of("0.7")]
    ordinary = [ln_of(t) for t in ["0.001", "0.01", "0.02", "0.3", "0.5"]]
    all_large = [ln_of(t) for t in ["0.9", "0.95", "0.99"]]
    huge_and_large = [ln_of("1e-20000"), ln_of("0.99"), -1e-20]
    wide = sorted([to_double(mp.mpf(-rng.uniform(0, 25000)) * mp.log(10)) for _ in range(14)]
                  + [ln_of(t) for t in ["1e-320", "0.04", "0.5", "0.8", "0.999", "1"]])
    return [extreme, ties, near_one, with_zero, ordinary, all_large, huge_and_large, wide]


def long_double_literal(v):
    if v == mp.mpf("-inf"):
        return "-Inf"
    if v == 0:
        return "0.0L"
    if abs(v) < mp.mpf("1e-4900"):
        # Below long double's normal range (a tail within 1e-4900 of 1): the
        # test allows an absolute error of 2^-16000 there.
        return "-0.0L" if v < 0 else "0.0L"
    return mp.nstr(v, 25, min_fixed=1, max_fixed=0) + "L"


def main():
    rng = random.Random(20240611)
    out = sys.stdout
    out.write("// Generated by make_log_scale_reference.py (mpmath %s, 60 digits); do not edit.\n" % mp.__version__)
    out.write("// Included inside namespace parvolane by log_scale_test.cpp, which defines\n")
    out.write("// Inf, DoubleInf and the row types.\n\n")

    # x = -log10 p: subnormal below x = 307.65, 0 from 323.61 (half of 2^-1074).
    for name, f, top, sub, zero in (
        ("kPFromNegLog10", p_from_neg_log10, 330.0, 307.6526555685888, 323.60724533877976),
        ("kPFromLn", lambda a: p_from_ln(-a), 750.0, 708.3964185322641, 745.1332191019412),
    ):
        args = random_arguments(rng, top, sub, zero) + hard_arguments(rng, f, top, 160)
        out.write("inline constexpr ExpRow %s[] = {\n" % name)
        for a in args:
            arg = a if name == "kPFromNegLog10" else (-a if a != 0 else 0.0)
            v = f(a)
            out.write("    {%s, %s},\n" % (float(arg).hex(), rounded(v, "%s(%r)" % (name, arg)).hex()))
        out.write("};\n\n")

    out.write("inline constexpr TailRow kLnBinomialUpperTail[] = {\n")
    ln_ps = [ln_of(t) for t in ["1e-20000", "1e-3796", "1e-400", "1e-320", "1e-300", "1e-5", "0.05", "0.5", "0.95"]]
    ln_ps += [-1e-10, -1e-30, -1e-300]
    for n in [1, 2, 5, 10, 57, 66, 67, 300, 1029]:
        for a in sorted({1, 2, 3, n // 2, n // 2 + 1, n - 1, n} & set(range(1, n + 1))):
            for ln_p in ln_ps:
                v = ln_binomial_upper_tail(n, a, ln_p)
                out.write("    {%d, %d, %s, %s},\n" % (n, a, ln_p.hex(), long_double_literal(v)))
    out.write("};\n\n")

    sets = pc_sets(rng)
    for i, s in enumerate(sets):
        values = ", ".join("-DoubleInf" if l == -math.inf else float(l).hex() for l in s)
        out.write("inline constexpr double kLnPcSet%d[] = {%s};\n" % (i, values))
    out.write("inline constexpr std::span<const double> kLnPcSets[] = {%s};\n\n" %
              ", ".join("kLnPcSet%d" % i for i in range(len(sets))))
    out.write("inline constexpr PcRow kLnPartialConjunction[] = {\n")
    for i, s in enumerate(sets):
        k = len(s)
        us = range(1, k + 1) if k <= 8 else sorted({1, 2, 5, k // 2, k - 1, k})
        for method in METHODS:
            for u in us:
                v = ln_pc(method, s, u)
                out.write("    {PcMethod::%s, %d, %d, %s},\n" % (method, i, u, long_double_literal(v)))
    out.write("};\n")


if __name__ == "__main__":
    main()
