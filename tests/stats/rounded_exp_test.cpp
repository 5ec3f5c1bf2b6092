#include "stats/rounded_exp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace parvolane::detail {
namespace {

// The route without MPFR (WebAssembly's) against MPFR's correctly rounded
// values, bit for bit: arguments spread over the whole range, the subnormal
// results, the edges of overflow and underflow, and integers for 10^x.
TEST(RoundedExp, MultiprecisionRouteMatchesMpfr) {
#ifdef PARVOLANE_WITHOUT_MPFR
  GTEST_SKIP() << "no MPFR in this build: the multiprecision route is the only one";
#else
  std::mt19937_64 random(20261217);
  std::uniform_real_distribution<double> wide(-760, 720);
  std::uniform_real_distribution<double> low(-746, -700);  // e^x subnormal or about to be
  std::uniform_real_distribution<double> small(-1e-3, 1e-3);
  auto check = [](double x, bool base10) {
    const double expected = RoundedExp(x, base10);
    const double got = RoundedExpMultiprecision(x, base10);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
        << (base10 ? "10^" : "e^") << x << ": " << got << " against " << expected;
    return std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(expected);
  };
  int failures = 0;
  for (int i = 0; i < 4000 && failures < 5; ++i) {
    failures += !check(wide(random), false);
    failures += !check(low(random), false);
    failures += !check(small(random), false);
    failures += !check(wide(random) / std::log(10.0), true);
    failures += !check(-324 + low(random) / 1000, true);
  }
  for (double x : {709.782712893384, 709.7827128933841, -745.1332191019411, -745.1332191019412, -708.3964185322641,
                   -1.0, 0.0, 1e-300}) {
    check(x, false);
  }
  for (double x : {-1.0, -5.0, -22.0, -23.0, -307.0, -308.0, -323.0, -324.0, -325.0, 308.0, 309.0}) check(x, true);
#endif
}

}  // namespace
}  // namespace parvolane::detail
