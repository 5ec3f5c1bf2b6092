#!/usr/bin/env python3
"""Writes critical_reference.h: the critical level and Wilkinson's combined
p-value over a grid of (k, k', level), computed with mpmath at 50 digits.

    python3 tests/stats/make_critical_reference.py > tests/stats/critical_reference.h

The reference is independent of Boost. For whole-number parameters the
regularized incomplete beta is the binomial tail

    I_x(a, b) = P(at least a of k = a + b - 1 uniforms <= x)
              = sum_{j=a..k} C(k, j) x^j (1 - x)^(k - j),

a sum of positive terms with no cancellation. The script solves with
mpmath's betainc(a, b, 0, x, regularized=True) and checks with the sum
(exact binomial coefficients): every Wilkinson value agrees with it to
1e-40 relative, and every critical level brackets it (below).

The critical level x solves I_x(a, b) = alpha. For alpha <= 1/2 the script
solves log I_x = log alpha in u = log x, where the curve is close to a
straight line for small x (log I ~ a u) and a level of 1e-308 is as easy as
one of 0.05; above 1/2 it solves the complement log(1 - I_x) =
log(1 - alpha) in v = log(1 - x), so a level 1e-16 below 1 keeps its
digits. Each is mpmath's findroot with the bracketing Illinois solver
(regula falsi that halves the weight of a stale end), started on a bracket
that is proved, not guessed:
  I_1 = 1 is above any level below 1;
  I_x <= C(k, a) x^a <= (e k x / a)^a (at least a below x needs some a of
  them there), so x = (a / (e k)) alpha^(1/a) is at or below it.
The root is then checked with the binomial sum a relative 1e-40 either
side of it: the level lies strictly between the two. Results are written
rounded to the nearest double (Python's exact rational-to-float rounding,
subnormals and 0 included) as hex floats.
"""

import fractions
import sys

import mpmath as mp

mp.mp.dps = 50

DBL_MIN = 2.2250738585072014e-308
BELOW_ONE = 1 - 2.0**-53  # the largest double below 1

# Every k' of these k (9 holds Boost's one failure at a plain level: the
# median 0.5 of Beta(5, 5)); a spread of k' for the larger ones.
K_ALL_PRIMES = [1, 2, 3, 5, 6, 9, 10]
K_SPREAD = [57, 300, 1029]
# From the largest double below 1 to the smallest normal one, then two
# subnormal levels, whose critical levels can fall below the normal range.
LEVELS = [BELOW_ONE, 1 - 1e-12, 0.999, 0.95, 0.5, 0.05, 1e-10, 1e-100, 1e-250, 1e-300, DBL_MIN, 1e-310, 5e-324]
# Wilkinson's p-value is also taken at these p (besides each critical level).
OTHER_P = [0.0, 5e-324, DBL_MIN, 1e-300, 1e-100, 1e-10, 0.05, 0.5, 0.95, BELOW_ONE, 1.0]
# Wilkinson's p-value alone, with no critical level, for k about the largest
# whose binomial coefficients are all exact in long double (66, 67) and one
# below, at these p as well: subnormal and tiny p whose powers leave the
# double or the long-double range, and p a hair below 1.
K_WILKINSON_ONLY = [40, 66, 67]
EXTRA_P = [1e-320, 1e-310, 1e-160, 1e-77, 1e-20, 1e-5, 0.3, 0.7, 0.999, 1 - 1e-10, 1 - 2.0**-40]


def pairs():
    for k in K_ALL_PRIMES:
        for kp in range(1, k + 1):
            yield k, kp
    for k in K_SPREAD:
        for kp in sorted({1, 2, 3, k // 2, k // 2 + 1, k - 1, k}):
            yield k, kp


def wilkinson_only_pairs():
    for k in K_WILKINSON_ONLY:
        for kp in sorted({1, 2, 3, 7, k // 2, k // 2 + 1, k - 7, k - 1, k}):
            yield k, kp


def lower_tail_sum(k, a, x):
    """I_x(a, k - a + 1) as the binomial tail from a up."""
    x = mp.mpf(x)
    if x == 0:
        return mp.mpf(0)
    y = 1 - x
    return mp.fsum(mp.binomial(k, j) * x**j * y ** (k - j) for j in range(a, k + 1))


def upper_tail_sum(k, a, y):
    """1 - I_x(a, k - a + 1) at x = 1 - y, summed directly."""
    y = mp.mpf(y)
    if y == 0:
        return mp.mpf(0)
    x = 1 - y
    return mp.fsum(mp.binomial(k, j) * x**j * y ** (k - j) for j in range(0, a))


def checked(value, sum_value, what):
    if sum_value != 0 and abs(value / sum_value - 1) > mp.mpf("1e-40"):
        raise SystemExit("betainc and the binomial sum disagree: " + what)
    return value


def lower_tail(k, a, x):
    """I_x(a, k - a + 1), mpmath's betainc."""
    return mp.betainc(a, k - a + 1, 0, mp.mpf(x), regularized=True)


def upper_tail(k, a, y):
    """1 - I_{1-y}(a, k - a + 1) = I_y(k - a + 1, a), mpmath's betainc."""
    return mp.betainc(k - a + 1, a, 0, mp.mpf(y), regularized=True)


def lower_tail_checked(k, a, x):
    return checked(lower_tail(k, a, x), lower_tail_sum(k, a, x), f"I_{x}({a}, {k - a + 1})")


def solve_log(tail, tail_sum, k, a, m, level):
    """The t in (0, 1) with tail(k, a, t) = level <= 1/2, solved in log t,
    where tail(k, a, t) is the chance that at least m of k uniforms fall
    below t."""
    log_level = mp.log(level)
    lo = mp.log(mp.mpf(m) / (mp.e * k)) + log_level / m
    hi = mp.mpf(0)

    def f(u):
        return mp.log(tail(k, a, mp.exp(u))) - log_level

    assert f(lo) <= 0 < f(hi), (k, a, level)
    root = mp.exp(mp.findroot(f, (lo, hi), solver="illinois"))
    eps = mp.mpf("1e-40")
    assert tail_sum(k, a, root * (1 - eps)) < level < tail_sum(k, a, root * (1 + eps)), (k, a, level)
    return root


def critical_level(k, kp, alpha):
    alpha = mp.mpf(alpha)
    if alpha <= 0.5:
        return solve_log(lower_tail, lower_tail_sum, k, kp, kp, alpha)
    # The complement counts the other side: fewer than kp below x is at
    # least k - kp + 1 of them above it, below 1 - x. Its root 1 - x is
    # never so close to 1 that x loses digits: a level above 1/2 needs
    # x >= 1 / (2 k).
    return 1 - solve_log(upper_tail, upper_tail_sum, k, kp, k - kp + 1, 1 - alpha)


def to_double(x):
    """x rounded to the nearest double, subnormals and 0 included."""
    man, exp = mp.mpf(x).man_exp
    if man == 0:
        return 0.0
    return float(fractions.Fraction(man) * fractions.Fraction(2) ** exp)


def main():
    critical_rows = []
    wilkinson_rows = []
    for k, kp in pairs():
        ps = set(OTHER_P)
        for alpha in LEVELS:
            x = critical_level(k, kp, alpha)
            critical_rows.append((k, kp, alpha, to_double(x)))
            ps.add(to_double(x))
        for p in sorted(ps | set(EXTRA_P)):
            wilkinson_rows.append((k, kp, p, to_double(lower_tail_checked(k, kp, p))))
    for k, kp in wilkinson_only_pairs():
        for p in sorted(set(OTHER_P) | set(EXTRA_P)):
            wilkinson_rows.append((k, kp, p, to_double(lower_tail_checked(k, kp, p))))

    out = sys.stdout
    out.write("#pragma once\n\n")
    out.write("// Generated by make_critical_reference.py (mpmath %s, 50 digits); do not edit.\n" % mp.__version__)
    out.write("// {k, k', input, expected}: the critical level at the level alpha, and\n")
    out.write("// Wilkinson's p-value at p, each rounded to the nearest double.\n\n")
    out.write("#include <cstdint>\n\n")
    out.write("namespace parvolane::reference {\n\n")
    out.write("struct BetaRow {\n  std::int32_t k;\n  std::int32_t kp;\n  double input;\n  double expected;\n};\n\n")
    for name, rows in (("kCriticalLevels", critical_rows), ("kWilkinsonPValues", wilkinson_rows)):
        out.write("inline constexpr BetaRow %s[] = {\n" % name)
        for k, kp, x, y in rows:
            out.write("    {%d, %d, %s, %s},  // %r -> %r\n" % (k, kp, x.hex(), y.hex(), x, y))
        out.write("};\n\n")
    out.write("}  // namespace parvolane::reference\n")


if __name__ == "__main__":
    main()
