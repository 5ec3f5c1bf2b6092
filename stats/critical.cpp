#include "stats/critical.h"

#include <cassert>

#include <boost/math/special_functions/beta.hpp>

namespace parvolane {
namespace {

// Boost 1.74's default of 200 root-finding steps is not enough for the
// inverse at tiny levels with a large second parameter (ibeta_inv(3, 1027,
// 1e-300) gives up); the extra steps only run where the first ones stall.
using Policy = boost::math::policies::policy<boost::math::policies::max_root_iterations<5000>>;

}  // namespace

// Both functions evaluate in long double and round once: Boost's incomplete
// beta and its inverse are accurate to a few ulps of the 64-bit significand,
// so the binary64 result is within about one ulp of the exact value.

double CriticalLevel(std::int32_t k, std::int32_t kp, double alpha) {
  assert(1 <= kp && kp <= k && 0 < alpha && alpha < 1);
  const long double a = kp;
  const long double b = static_cast<long double>(k) - kp + 1;
  return static_cast<double>(boost::math::ibeta_inv(a, b, static_cast<long double>(alpha), Policy()));
}

double WilkinsonPValue(std::int32_t k, std::int32_t kp, double p) {
  assert(1 <= kp && kp <= k && 0 <= p && p <= 1);
  const long double a = kp;
  const long double b = static_cast<long double>(k) - kp + 1;
  return static_cast<double>(boost::math::ibeta(a, b, static_cast<long double>(p), Policy()));
}

}  // namespace parvolane
