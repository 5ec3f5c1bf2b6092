#include "stats/dependence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <boost/math/distributions/normal.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/tools/toms748_solve.hpp>

#include "core/errors.h"
#include "core/search.h"
#include "stats/math_policy.h"
#include "tests/expect_error.h"

namespace parvolane {
namespace {

struct LevelCase {
  std::int32_t k;
  double rho;
  int sides;
  std::int32_t kp;
  double alphap;
  double level;
};
struct PowerCase {
  std::int32_t k;
  double rho;
  int sides;
  std::int32_t withEffect;
  double delta;
  std::int32_t kp;
  double alphap;
  double power;
};
struct CriticalCase {
  std::int32_t k;
  double rho;
  int sides;
  std::int32_t kp;
  double alpha;
  double critical;
};
struct OrthantCase {
  double rho;
  double alphap;
  double both;
  double one;
};

// mpmath's quadrature of the same integrals (the generator is beside this
// file).
#include "tests/stats/dependence_reference.inc"

constexpr double Relative = 1e-9;

TEST(EquicorrelatedLevel, MatchesTheReferenceQuadrature) {
  for (const LevelCase& c : LevelCases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " rho " << c.rho << " sides " << c.sides << " k' " << c.kp
                                    << " alpha' " << c.alphap);
    const Equicorrelation model{c.k, c.rho, c.sides};
    EXPECT_NEAR(EquicorrelatedLevel(model, c.kp, c.alphap), c.level, Relative * c.level);
    EXPECT_NEAR(EquicorrelatedTails(model, c.alphap)[static_cast<std::size_t>(c.kp)], c.level, Relative * c.level);
  }
}

// Levels below 1e-290, down into the subnormal doubles, keep their relative
// accuracy. References: mpmath at 45 digits, the same integral as the table
// above, split every 0.05 of w over [-5, 45] (the peak of the integrand lies
// far from the split points the table's generator uses):
//   c = findroot(lambda x: log(ncdf(-x)) - log(a), sqrt(-2 log a))
//   f(w) = fsum(binomial(k, j) pi^j (1 - pi)^(k - j), j = k'..k) npdf(w),
//   pi = ncdf((sqrt(rho) w - c) / sqrt(1 - rho)); quad(f, [-inf, -5, -4.95, .., 45, inf])
TEST(EquicorrelatedLevel, KeepsItsAccuracyBelowTheTailsFloor) {
  struct Case {
    std::int32_t k;
    double rho;
    std::int32_t kp;
    double alphap;
    double level;
  };
  const Case cases[] = {
      {3, 0.5, 3, 1e-200, 1.6979230922183367e-302},
      {10, 0.5, 5, 1e-180, 8.738107624143295e-302},
      {3, 0.95, 3, 1e-300, 1.5745367699609781e-312},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " rho " << c.rho << " k' " << c.kp << " alpha' " << c.alphap);
    EXPECT_NEAR(EquicorrelatedLevel({c.k, c.rho, 1}, c.kp, c.alphap), c.level, Relative * c.level);
    EXPECT_NEAR(EquicorrelatedTails({c.k, c.rho, 1}, c.alphap)[static_cast<std::size_t>(c.kp)], c.level,
                Relative * c.level);
  }
}

TEST(EquicorrelatedLevel, MatchesPlackettsOrthantProbabilityForTwoTests) {
  for (const OrthantCase& c : OrthantCases) {
    const std::vector<double> tails = EquicorrelatedTails({2, c.rho, 1}, c.alphap);
    EXPECT_NEAR(tails[2], c.both, Relative * c.both) << c.rho;
    EXPECT_NEAR(tails[1], c.one, Relative * c.one) << c.rho;
  }
}

TEST(EquicorrelatedLevel, WithoutCorrelationIsTheBinomialTailOnEitherSide) {
  for (const int sides : {1, 2}) {
    for (const double alphap : {0.001, 0.2236, 0.4999}) {
      const std::vector<double> tails = EquicorrelatedTails({12, 0, sides}, alphap);
      for (std::int32_t kp = 1; kp <= 12; ++kp) {
        const double binomial = BinomialTail(12, kp, alphap);
        EXPECT_NEAR(tails[static_cast<std::size_t>(kp)], binomial, 1e-12 * binomial) << kp << " " << alphap;
      }
    }
  }
}

TEST(EquicorrelatedLevel, OverTheKPrimeThLargestIsTheFactorsIntegral) {
  // One-sided above 100 tests the level integrates over the k'-th largest
  // statistic, the tails over the factor: two integrals of one probability,
  // from the bulk down to tiny levels and up to rho near 1.
  for (const std::int32_t k : {101, 300, 1029}) {
    for (const double rho : {0.001, 0.05, 0.5, 0.95}) {
      for (const double alphap : {1e-6, 0.05, 0.4999}) {
        const Equicorrelation model{k, rho, 1};
        const std::vector<double> tails = EquicorrelatedTails(model, alphap);
        for (const std::int32_t kp : {1, 2, k / 10, k / 2, k - 1, k}) {
          const double tail = tails[static_cast<std::size_t>(kp)];
          EXPECT_NEAR(EquicorrelatedLevel(model, kp, alphap), tail, 1e-12 * tail)
              << "k " << k << " rho " << rho << " alpha' " << alphap << " k' " << kp;
        }
      }
    }
  }
}

TEST(EquicorrelatedLevel, RisesWithAlphaPrimeAndFallsWithKPrime) {
  const Equicorrelation model{30, 0.4, 1};
  std::vector<double> previous(31, 0.0);
  for (int m = 1; m <= 50; ++m) {
    const std::vector<double> tails = EquicorrelatedTails(model, m * 0.01);
    for (std::size_t j = 1; j < tails.size(); ++j) {
      EXPECT_GT(tails[j], previous[j]) << m << " " << j;
      EXPECT_LE(tails[j], tails[j - 1]) << m << " " << j;
    }
    previous = tails;
  }
}

TEST(EquicorrelatedPower, MatchesTheReferenceQuadrature) {
  for (const PowerCase& c : PowerCases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " rho " << c.rho << " M " << c.withEffect);
    EXPECT_NEAR(EquicorrelatedPower({c.k, c.rho, c.sides}, c.withEffect, c.delta, c.kp, c.alphap), c.power,
                Relative * c.power);
  }
}

TEST(EquicorrelatedPower, WithoutAnEffectIsTheLevel) {
  const Equicorrelation model{10, 0.3, 1};
  EXPECT_NEAR(EquicorrelatedPower(model, 10, 0, 6, 0.3035), EquicorrelatedLevel(model, 6, 0.3035), 1e-13);
  EXPECT_EQ(EquicorrelatedPower(model, 10, 1, 0, 0.3), 1);
  EXPECT_EQ(EquicorrelatedPower(model, 10, 1, 11, 0.3), 0);
}

TEST(EquicorrelatedCriticalLevel, MatchesTheReferenceRoot) {
  for (const CriticalCase& c : CriticalCases) {
    EXPECT_NEAR(EquicorrelatedCriticalLevel({c.k, c.rho, c.sides}, c.kp, c.alpha), c.critical,
                Relative * c.critical)
        << c.k << " " << c.rho;
  }
}

TEST(DependentStoufferPower, UsesTheVarianceOfTheSum) {
  // k = 4, rho = 0.5: ones' R ones = 4 (1 + 3 0.5) = 10.
  const double z = boost::math::quantile(boost::math::complement(boost::math::normal(), 0.05));
  EXPECT_NEAR(DependentStoufferPower(4, 1, 10, 0.05), boost::math::cdf(boost::math::normal(), 4 / std::sqrt(10.0) - z),
              1e-14);
}

// The exact level of a one-factor matrix r_ij = l_i l_j: given W the tests
// are independent with their own probabilities (a Poisson-binomial count),
// integrated over W by Boost's adaptive Gauss-Kronrod in double.
double OneFactorLevel(const std::vector<double>& loadings, int sides, std::int32_t kp, double alphap) {
  const boost::math::normal normal;
  const double c = boost::math::quantile(boost::math::complement(normal, sides == 2 ? alphap / 2 : alphap));
  const auto integrand = [&](double w) {
    std::vector<double> count{1.0};
    for (const double l : loadings) {
      const double t = std::sqrt(1 - l * l);
      double p = boost::math::cdf(boost::math::complement(normal, (c - l * w) / t));
      if (sides == 2) p += boost::math::cdf(normal, (-c - l * w) / t);
      std::vector<double> next(count.size() + 1, 0.0);
      for (std::size_t j = 0; j < count.size(); ++j) {
        next[j] += count[j] * (1 - p);
        next[j + 1] += count[j] * p;
      }
      count = next;
    }
    double tail = 0;
    for (std::size_t j = static_cast<std::size_t>(kp); j < count.size(); ++j) tail += count[j];
    return tail * boost::math::pdf(normal, w);
  };
  return boost::math::quadrature::gauss_kronrod<double, 61>::integrate(integrand, -12.0, 12.0, 15, 1e-12);
}

TEST(SimulateCounts, AgreesWithOneFactorMatricesWithinFourStandardErrors) {
  const std::vector<double> loadings{0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2};
  const auto k = static_cast<std::int32_t>(loadings.size());
  std::vector<double> matrix(loadings.size() * loadings.size());
  for (std::size_t i = 0; i < loadings.size(); ++i) {
    for (std::size_t j = 0; j < loadings.size(); ++j) matrix[i * loadings.size() + j] = i == j ? 1 : loadings[i] * loadings[j];
  }
  const std::vector<double> levels{0.01, 0.05, 0.2};
  for (const int sides : {1, 2}) {
    const SimulationPlan plan = PlanSimulation(matrix, k, sides, 200000, 7);
    const std::vector<std::int64_t> counts = SimulateCounts(plan, levels, {}, 2);
    for (std::int32_t kp = 1; kp <= k; kp += 3) {
      for (std::size_t i = 0; i < levels.size(); ++i) {
        const SimulatedLevel simulated =
            ShareOfDraws(counts[static_cast<std::size_t>(kp - 1) * levels.size() + i], plan.simulations);
        const double exact = OneFactorLevel(loadings, sides, kp, levels[i]);
        const double spread = std::max(simulated.stdError, 1 / static_cast<double>(plan.simulations));
        EXPECT_NEAR(simulated.level, exact, 4 * spread) << sides << " " << kp << " " << levels[i];
      }
    }
  }
}

TEST(SimulateCounts, TheSameSeedGivesTheSameCountsOnAnyNumberOfThreads) {
  const std::vector<double> matrix{1, 0.5, 0.2, 0.5, 1, 0.3, 0.2, 0.3, 1};
  const SimulationPlan plan = PlanSimulation(matrix, 3, 1, 50000, 3);
  const std::vector<double> levels{0.05, 0.1};
  const std::vector<std::int64_t> one = SimulateCounts(plan, levels, {}, 1);
  EXPECT_EQ(one, SimulateCounts(plan, levels, {}, 2));
  EXPECT_EQ(one, SimulateCounts(plan, levels, {}, 5));
  SimulationPlan other = plan;
  other.seed = 4;
  EXPECT_NE(one, SimulateCounts(other, levels, {}, 1));
}

TEST(SimulateCounts, AShiftRaisesTheCounts) {
  const std::vector<double> matrix{1, 0.5, 0.5, 1};
  const SimulationPlan plan = PlanSimulation(matrix, 2, 1, 20000, 1);
  const std::vector<double> levels{0.05};
  const std::vector<double> shift{1, 1};
  const std::vector<std::int64_t> null = SimulateCounts(plan, levels);
  const std::vector<std::int64_t> shifted = SimulateCounts(plan, levels, shift);
  EXPECT_GT(shifted[0], null[0]);
  EXPECT_GT(shifted[1], null[1]);
}

TEST(EffectiveTests, TheIdentityCountsEveryTest) {
  const std::vector<double> ones(7, 1.0);
  for (const MeffMethod method : {MeffMethod::Nyholt, MeffMethod::LiJi, MeffMethod::Gao, MeffMethod::Galwey}) {
    // Li and Ji add sqrt(2^-52) per eigenvalue, which the floor removes.
    EXPECT_EQ(std::floor(EffectiveTests(ones, method)), 7) << MeffMethodName(method);
    EXPECT_EQ(ParseMeffMethod(MeffMethodName(method)), method);
  }
  EXPECT_FALSE(ParseMeffMethod("Nyholt").has_value());
}

TEST(EffectiveTests, OneBlockOfPerfectCorrelationIsOneTest) {
  // The 3 x 3 matrix of ones has the eigenvalues 3, 0, 0.
  const std::vector<double> eigenvalues{3, 0, 0};
  EXPECT_NEAR(EffectiveTests(eigenvalues, MeffMethod::Nyholt), 1, 1e-12);
  EXPECT_EQ(std::floor(EffectiveTests(eigenvalues, MeffMethod::LiJi)), 1);
  EXPECT_EQ(EffectiveTests(eigenvalues, MeffMethod::Gao), 1);
  EXPECT_NEAR(EffectiveTests(eigenvalues, MeffMethod::Galwey), 1, 1e-12);
}

// The method's value, then its floor within 1 .. k, as poolr answers;
// meff_reference.py computes both from poolr's definitions.
TEST(EffectiveTests, MatchPoolrsDefinitions) {
  const struct Case {
    const char* name;
    std::vector<double> eigenvalues;
    std::int32_t nyholt, liji, gao, galwey;
  } cases[] = {
      {"TwoTests", {1.5, 0.5}, 1, 2, 2, 1},
      {"OneEigenvalueAboveTwo", {2.5, 0.3, 0.2}, 1, 2, 3, 2},
      // Nyholt's value is 1 - 2e-15 here: the floor alone would give 0.
      {"RankOneWithRoundedEigenvalues", {3 + 8.881784197001252e-16, 0.0, -8.881784197001252e-16}, 1, 1, 1, 1},
      {"FourTests", {2.2, 1.1, 0.5, 0.2}, 3, 3, 4, 3},
      // Li and Ji's sum is 4 + 4 sqrt(2^-52): floored, every test counts.
      {"EveryEigenvalueBelowTwo", {1.9, 1.2, 0.6, 0.3}, 3, 4, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EffectiveTests(c.eigenvalues, MeffMethod::Nyholt), c.nyholt);
    EXPECT_EQ(EffectiveTests(c.eigenvalues, MeffMethod::LiJi), c.liji);
    EXPECT_EQ(EffectiveTests(c.eigenvalues, MeffMethod::Gao), c.gao);
    EXPECT_EQ(EffectiveTests(c.eigenvalues, MeffMethod::Galwey), c.galwey);
  }
}

// Below the smallest normal double the critical level goes on among the
// subnormals (k' = 1 of 10 tests: about alpha / 10), and below the smallest
// subnormal it is 0; the other k' have critical levels far above.
TEST(EquicorrelatedCriticalLevel, ReachesBelowTheSmallestNormalDouble) {
  const Equicorrelation model{10, 0.3, 1};
  const double alpha = 1e-320;
  const double first = EquicorrelatedCriticalLevel(model, 1, alpha);
  EXPECT_GT(first, 0);
  EXPECT_LT(first, std::numeric_limits<double>::min());
  // Subnormal levels step by 2^-1074, 5e-4 of alpha: a 1% change of alpha'
  // moves the level well past them.
  EXPECT_LE(EquicorrelatedLevel(model, 1, first * 0.99), alpha);
  EXPECT_GE(EquicorrelatedLevel(model, 1, first * 1.01), alpha);
  for (std::int32_t kp = 2; kp <= 10; ++kp) {
    const double x = EquicorrelatedCriticalLevel(model, kp, alpha);
    EXPECT_GT(x, 1e-300) << kp;
    EXPECT_LE(EquicorrelatedLevel(model, kp, x * (1 - 1e-9)), alpha) << kp;
    EXPECT_GE(EquicorrelatedLevel(model, kp, x * (1 + 1e-9)), alpha) << kp;
  }
  EXPECT_EQ(EquicorrelatedCriticalLevel(model, 1, std::numeric_limits<double>::denorm_min()), 0.0);
}

// Boost's failures arrive as the program's own errors, with their texts.
TEST(MathPolicy, RaisesTheProgramsArithmeticErrors) {
  const auto kind = [](const std::optional<ArithmeticError>& e) { return e ? e->kind() : ArithmeticKind{}; };
  EXPECT_EQ(kind(ExpectError<ArithmeticError>([] { (void)boost::math::ibeta(2.0L, 3.0L, 1.5L, MathPolicy()); },
                                              "Opération en virgule flottante incorrecte")),
            ArithmeticKind::InvalidOperation);
  EXPECT_EQ(kind(ExpectError<ArithmeticError>([] { (void)boost::math::tgamma(0.0L, MathPolicy()); },
                                              "Division par zéro en virgule flottante")),
            ArithmeticKind::DivisionByZero);
  EXPECT_EQ(kind(ExpectError<ArithmeticError>([] { (void)boost::math::tgamma(5000.0L, MathPolicy()); },
                                              "Débordement en virgule flottante")),
            ArithmeticKind::Overflow);
  // A solver given no bracket around the root.
  EXPECT_EQ(kind(ExpectError<ArithmeticError>(
                [] {
                  std::uintmax_t steps = 50;
                  (void)boost::math::tools::toms748_solve([](double x) { return x * x + 1; }, -1.0, 1.0,
                                                          boost::math::tools::eps_tolerance<double>(50), steps,
                                                          MathPolicy());
                },
                "Opération en virgule flottante incorrecte")),
            ArithmeticKind::InvalidOperation);
}

TEST(RoundHalfEven, RoundsAsR) {
  const struct {
    double x;
    std::int64_t rounded;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {2.4999, 2}, {2.5001, 3}, {7, 7}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.x), c.rounded) << c.x;
}

}  // namespace
}  // namespace parvolane
