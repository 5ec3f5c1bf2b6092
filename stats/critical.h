#pragma once

// Levels off the grid: the exact critical partial level of a rule and the
// combined p-value of the r-th smallest of k p-values (Wilkinson 1951).
//
// Under the combined null the k p-values are independent uniforms, so the
// r-th smallest has the Beta(r, k - r + 1) distribution, and
//   P(r, a) = P(at least r of k uniforms <= a) = I_a(r, k - r + 1),
// the regularized incomplete beta function. Both functions below are that
// identity read in one direction or the other; they call Boost.Math's
// ibeta / ibeta_inv in long double (a few ulps of the 64-bit significand)
// and round once to binary64. R's metap names them critp and wilkinsonp.

#include <cstdint>

namespace parvolane {

// Returns the partial level a in (0, 1) at which the rule "at least kp of k"
// has the overall level alpha exactly: I^-1_alpha(kp, k - kp + 1), R's
// qbeta(alpha, kp, k - kp + 1); requires 1 <= kp <= k and 0 < alpha < 1.
//   CriticalLevel(1, 1, 0.05)  -> 0.05
//   CriticalLevel(2, 2, 0.05)  -> sqrt(0.05) = 0.22360679774997896
//   CriticalLevel(2, 1, 0.05)  -> 1 - sqrt(0.95) = 0.025320565519103666
double CriticalLevel(std::int32_t k, std::int32_t kp, double alpha);

// Returns the combined p-value of an ordered p-value p as the kp-th smallest
// of k: I_p(kp, k - kp + 1), R's pbeta(p, kp, k - kp + 1); requires
// 1 <= kp <= k and 0 <= p <= 1.
//   WilkinsonPValue(1, 1, 0.03)  -> 0.03
//   WilkinsonPValue(2, 2, 0.1)   -> 0.01 (to rounding)
//   WilkinsonPValue(2, 1, 0.1)   -> 0.19 (to rounding)
double WilkinsonPValue(std::int32_t k, std::int32_t kp, double p);

}  // namespace parvolane
