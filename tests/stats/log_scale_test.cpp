// P-values from their logs and combined figures in log space, against mpmath
// at 60 digits: log_scale_reference.inc, written by
// make_log_scale_reference.py beside this file (its method in the script).
//
// Bounds: PFromNegLog10 and PFromLn exact to the bit (correct rounding) on
// 1,771 arguments each, 160 of them the nearest to a halfway point between
// two doubles among 200,000 random ones (about 160 of each table are decided
// by MPFR, the long-double estimate being too close to call); LnBinomialUpperTail
// 1e-12 relative in ln; LnPartialConjunctionP 1e-10 relative in ln. Measured
// worst: LnBinomialUpperTail 1.2e-15, LnPartialConjunctionP 4.1e-18.

#include <gtest/gtest.h>

#include <algorithm>
#include "core/charconv.h"
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "stats/critical.h"
#include "stats/log_scale.h"
#include "stats/replicated.h"

namespace parvolane {
namespace {

constexpr long double Inf = std::numeric_limits<long double>::infinity();
constexpr double DoubleInf = std::numeric_limits<double>::infinity();

struct ExpRow {
  double argument;
  double expected;
};

struct TailRow {
  std::int32_t n;
  std::int32_t a;
  double lnP;
  long double expected;
};

struct PcRow {
  PcMethod method;
  std::int32_t set;
  std::int32_t u;
  long double expected;
};

#include "tests/stats/log_scale_reference.inc"

std::uint64_t Bits(double x) { return portable::BitCast<std::uint64_t>(x); }

// |got - expected| within `relative` of |expected|, or 2^-16000; equal
// infinities pass.
::testing::AssertionResult NearInLog(long double got, long double expected, long double relative) {
  if (got == expected) return ::testing::AssertionSuccess();
  const long double error = std::fabs(got - expected);
  // A log below long double's normal range is written as 0 in the table.
  if (error <= std::max(relative * std::fabs(expected), 0x1p-16000L)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << static_cast<double>(got) << ", expected "
                                       << static_cast<double>(expected) << ", relative error "
                                       << static_cast<double>(error / std::fabs(expected));
}

TEST(PFromNegLog10, IsCorrectlyRounded) {
  for (const ExpRow& r : kPFromNegLog10) {
    EXPECT_EQ(Bits(PFromNegLog10(r.argument)), Bits(r.expected)) << std::hexfloat << "x " << r.argument;
  }
}

TEST(PFromLn, IsCorrectlyRounded) {
  for (const ExpRow& r : kPFromLn) {
    EXPECT_EQ(Bits(PFromLn(r.argument)), Bits(r.expected)) << std::hexfloat << "l " << r.argument;
  }
}

TEST(PFromLogs, EndsAndFarBelowTheRange) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;  // -log10 p
    double expected;
  };
  const Case cases[] = {
      {0.0, 1.0}, {inf, 0.0}, {324.0, 0.0}, {400.0, 0.0}, {3796.0, 0.0}, {20000.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(PFromNegLog10(c.x)), Bits(c.expected)) << c.x;
    EXPECT_EQ(Bits(PFromLn(-c.x * std::numbers::ln10)), Bits(c.expected)) << c.x;
  }
  EXPECT_TRUE(std::isnan(PFromNegLog10(std::nan(""))));
  EXPECT_TRUE(std::isnan(PFromLn(std::nan(""))));
}

// ln p rounded to a double is off by up to half an ulp of ln p, which moves
// p by that much relative: the round trip is within |ln p| 2^-53 + 2^-53 of
// p (normal p), and exact for the subnormal ones within that of 2^-1074.
TEST(PFromLn, RoundTripsTheLogOfADouble) {
  std::vector<double> ps = {1.0, 0.5, 0.05, 1e-5, 1e-100, 1e-300, 2.2250738585072014e-308, 1e-310, 5e-324};
  for (double p = 0.999; p > 1e-300; p *= 0.0137) ps.push_back(p);
  for (const double p : ps) {
    const double back = PFromLn(std::log(p));
    const double allowed = (std::fabs(std::log(p)) + 1) * 0x1p-53 * p;
    EXPECT_LE(std::fabs(back - p), std::max(allowed, 0x1p-1074)) << p;
    const double backTen = PFromNegLog10(-std::log10(p));
    EXPECT_LE(std::fabs(backTen - p), std::max(allowed * 1.1, 0x1p-1074)) << p;
  }
}

TEST(LnBinomialUpperTail, MatchesTheReference) {
  for (const TailRow& r : kLnBinomialUpperTail) {
    EXPECT_TRUE(NearInLog(LnBinomialUpperTail(r.n, r.a, r.lnP), r.expected, 1e-12L))
        << "n " << r.n << ", a " << r.a << ", ln p " << r.lnP;
  }
}

TEST(LnBinomialUpperTail, Ends) {
  for (const std::int32_t n : {1, 10, 1029}) {
    EXPECT_EQ(LnBinomialUpperTail(n, 0, -5.0L), 0.0L) << n;     // at least 0 is sure
    EXPECT_EQ(LnBinomialUpperTail(n, n, 0.0L), 0.0L) << n;      // p = 1
    EXPECT_EQ(LnBinomialUpperTail(n, 1, -Inf), -Inf) << n;      // p = 0
    EXPECT_TRUE(std::isfinite(LnBinomialUpperTail(n, n, -1e30L))) << n;
  }
}

// Where p and the tail are ordinary doubles the log-space tail is the log
// of Wilkinson's p-value (critical.h, which sums the tail in linear space up
// to k = 66 and takes Boost's incomplete beta beyond): within a few 1e-16.
TEST(LnBinomialUpperTail, AgreesWithTheLogOfWilkinsonsPValue) {
  for (const std::int32_t n : {1, 3, 10, 66, 200}) {
    for (std::int32_t a = 1; a <= n; a += (n > 20 ? 7 : 1)) {
      for (const double p : {1e-30, 1e-5, 0.01, 0.3, 0.5, 0.9}) {
        const double w = WilkinsonPValue(n, a, p);
        if (w < std::numeric_limits<double>::min()) continue;
        const long double got = LnBinomialUpperTail(n, a, std::log(static_cast<long double>(p)));
        EXPECT_NEAR(static_cast<double>(got), std::log(w), 1e-13 * std::max(1.0, std::fabs(std::log(w))))
            << "n " << n << ", a " << a << ", p " << p;
      }
    }
  }
}

TEST(LnPartialConjunctionP, MatchesTheReference) {
  for (const PcRow& r : kLnPartialConjunction) {
    const std::span<const double> set = kLnPcSets[r.set];
    EXPECT_TRUE(NearInLog(LnPartialConjunctionP(r.method, set, r.u), r.expected, 1e-10L))
        << PcMethodName(r.method) << ", set " << r.set << ", u " << r.u;
  }
}

// Where the binary64 p-value is a normal double, the log-space one is its
// log: the p-values rounded to doubles move the log by a few 1e-16.
TEST(LnPartialConjunctionP, AgreesWithTheLogOfTheDoubleFigure) {
  const std::vector<std::vector<double>> sets = {
      {0.001, 0.01, 0.02, 0.3, 0.5},
      {1e-300, 1e-200, 1e-5, 0.2},
      {0.04, 0.04, 0.04, 0.9, 0.95, 0.99},
      {1e-8, 0.5, 1.0},
  };
  for (const std::vector<double>& ps : sets) {
    std::vector<double> lns;
    for (const double p : ps) lns.push_back(std::log(p));
    std::vector<double> back;
    for (const double l : lns) back.push_back(std::exp(l));
    const auto k = static_cast<std::int32_t>(ps.size());
    for (const PcMethod method :
         {PcMethod::Bonferroni, PcMethod::Simes, PcMethod::Fisher, PcMethod::Stouffer, PcMethod::HolmMin}) {
      for (std::int32_t u = 1; u <= k; ++u) {
        const double p = PartialConjunctionP(method, back, u);
        if (p < std::numeric_limits<double>::min()) continue;
        const long double got = LnPartialConjunctionP(method, lns, u);
        EXPECT_NEAR(static_cast<double>(got), std::log(p), 1e-13 * std::max(1.0, std::fabs(std::log(p))))
            << PcMethodName(method) << " u " << u << " p_(1) " << ps.front();
      }
    }
  }
}

}  // namespace
}  // namespace parvolane
