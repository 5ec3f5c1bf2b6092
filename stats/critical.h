#pragma once

// Levels off the grid: the exact critical partial level of a rule and the
// combined p-value of the r-th smallest of k p-values (Wilkinson 1951).
//
// Under the combined null the k p-values are independent uniforms, so the
// r-th smallest has the Beta(r, k - r + 1) distribution, and
//   P(r, a) = P(at least r of k uniforms <= a) = I_a(r, k - r + 1),
// the regularized incomplete beta function. Both functions below are that
// identity read in one direction or the other. R's metap names them critp
// and wilkinsonp.
//
// Numerics. Both evaluate in long double and round once to binary64: over
// k <= 1029, every k' and levels from 1 down to 2.2250738585072014e-308
// (the smallest normal double) they are within 1e-12 relative of a 50-digit
// reference, in practice within 2 ulps. The incomplete beta is, up to
// k = 66, the binomial tail summed in long double with exact binomial
// coefficients and powers by repeated products (within one ulp; the per-row
// figure of a table, so no powl), and Boost.Math's ibeta beyond. The inverse is Boost's ibeta_inv where it answers; its Newton
// iteration can give up, or return a value far below the root without an
// error, at 2% of (k, k', level) points below 1e-100, 0.1% between 1e-100
// and 1e-10 and once above (the median of Beta(5, 5)). There a bracketed
// solver takes over: TOMS 748 on log I_x = log alpha in log x, on a bracket
// proved from the binomial tail; the same bracket shows Boost's silent misses.
// Neither function raises on the arguments it requires over that grid; a
// failure of Boost's beyond it raises ArithmeticError (stats/math_policy.h).
//
// Below the normal range. A level alpha below 2.2250738585072014e-308 is
// solved the same way (long double reaches 1e-4951); a result below it,
// CriticalLevel(k, 1, alpha) ~ alpha / k for instance, is the subnormal
// nearest the exact value, so within 2^-1074 absolute rather than 1e-12
// relative, and 0 below half of 2^-1074. WilkinsonPValue likewise returns
// the subnormal or 0 nearest a p-value that small.

#include <cstdint>

namespace parvolane {

// Returns the partial level a in [0, 1] at which the rule "at least kp of k"
// has the overall level alpha exactly: I^-1_alpha(kp, k - kp + 1), R's
// qbeta(alpha, kp, k - kp + 1); requires 1 <= kp <= k and 0 <= alpha <= 1.
// The ends map to themselves, as in R: alpha 0 gives 0 and alpha 1 gives 1
// (the callers ask only for 0 < alpha < 1).
//   CriticalLevel(1, 1, 0.05)  -> 0.05
//   CriticalLevel(2, 2, 0.05)  -> sqrt(0.05) = 0.22360679774997896
//   CriticalLevel(2, 1, 0.05)  -> 1 - sqrt(0.95) = 0.025320565519103666
//   CriticalLevel(5, 3, 1e-300) -> 4.641588833612779e-101, about
//     (1e-301)^(1/3) (to rounding; Boost's inverse alone gives up here)
double CriticalLevel(std::int32_t k, std::int32_t kp, double alpha);

// Returns the combined p-value of an ordered p-value p as the kp-th smallest
// of k: I_p(kp, k - kp + 1), R's pbeta(p, kp, k - kp + 1); requires
// 1 <= kp <= k and 0 <= p <= 1.
//   WilkinsonPValue(1, 1, 0.03)  -> 0.03
//   WilkinsonPValue(2, 2, 0.1)   -> 0.01 (to rounding)
//   WilkinsonPValue(2, 1, 0.1)   -> 0.19 (to rounding)
double WilkinsonPValue(std::int32_t k, std::int32_t kp, double p);

}  // namespace parvolane
