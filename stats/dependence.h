#pragma once

// Levels and powers of binomial rules when the k tests are dependent.
//
// The model. Under the combined null the test statistics Z_1..Z_k are
// standard normal and jointly normal with correlation matrix R. A test is
// significant at alpha' when its p-value is at most alpha': one-sided
// p = 1 - Phi(Z), that is Z >= c = z_{1-alpha'}; two-sided p = 2 Phi(-|Z|),
// that is |Z| >= c = z_{1-alpha'/2}. With S(alpha') the count of significant
// tests, the rule (k', alpha') has the level L(k', alpha') = P(S(alpha') >= k').
// Under independence L is the binomial tail of the search, whatever the sides.
//
// Equicorrelation (every pair has correlation rho, 0 <= rho < 1). With a
// common factor W ~ N(0, 1), Z_i = sqrt(rho) W + sqrt(1 - rho) E_i with the E_i
// independent, so given W = w the tests are independent and significant with
// the probability
//   pi(w) = 1 - Phi((c - sqrt(rho) w) / sqrt(1 - rho))          (one-sided)
//   pi(w) = the same + Phi((-c - sqrt(rho) w) / sqrt(1 - rho))  (two-sided),
// and L(k', alpha') = int P(Bin(k, pi(w)) >= k') phi(w) dw. The integral is
// one-dimensional: it is taken by an adaptive Gauss-Kronrod rule (Boost.Math's
// 31-point nodes and weights, long double) over every k' at once, split where
// pi changes fast, to a relative error estimate of 1e-11 in each tail (the
// real error is far smaller: the Kronrod sum is exact to degree 47 where the
// estimate measures the 15-point Gauss sum). One k' alone, one-sided with
// more than 100 tests, integrates over the k'-th largest of the independent
// parts instead, whose density is narrow (see EquicorrelatedLevel).
//
// Any other R is simulated: Z = F E with F F^T = R (F from the eigen
// decomposition, so a singular R is fine), E independent standard normals,
// and L estimated by the share of draws with S >= k'. The draws come in
// blocks of BlockDraws, each from its own std::mt19937_64 seeded by (seed,
// block) and Boost.Random's normal_distribution, so the stream does not
// depend on the number of threads; the counts are integers summed in any
// order, so the output bits do not either.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace parvolane {

// k tests with a common correlation rho in [0, 1); sides 1 or 2.
struct Equicorrelation {
  std::int32_t k = 0;
  double rho = 0;
  int sides = 1;
};

// Returns P(S(alphap) >= j) for j = 0 .. k (so [0] is 1): the count's whole
// upper tail at once. Requires k >= 1, 0 <= rho < 1, 0 < alphap < 1.
// For rho = 0 the values are the binomial tail in long double (not the
// search's bits: callers that need those route rho = 0 to the search).
//   EquicorrelatedTails({10, 0.3, 1}, 0.3035)[6]  -> ~0.166
//   EquicorrelatedTails({2, 0, 1}, 0.5)           -> {1, 0.75, 0.25}
std::vector<double> EquicorrelatedTails(const Equicorrelation& model, double alphap);

// Returns L(kp, alphap) = EquicorrelatedTails(model, alphap)[kp] for one k',
// from a scalar integral (far cheaper when only one k' is wanted: the count's
// tail summed from its probabilities up to 100 tests, the incomplete beta
// above; one-sided above 100 tests, with rho >= 0.001, the integral over E_(k'),
// the k'-th largest of the independent parts, P(sqrt(rho) W +
// sqrt(1 - rho) E_(k') >= c), with E_(k')'s density from Boost's
// ibeta_derivative); 1 for kp <= 0, 0 for kp > k; alphap 0 gives 0
// (kp >= 1), alphap 1 gives 1. Agrees with the tail to about 1e-13
// relative, not to the bit.
//   EquicorrelatedLevel({10, 0.1, 1}, 6, 0.3035)  -> ~0.0968
double EquicorrelatedLevel(const Equicorrelation& model, std::int32_t kp, double alphap);

// Returns the alpha' in (0, 1) at which L(kp, alpha') = alpha, by a bracketed
// solver (Boost's TOMS 748) to a few ulps; requires 1 <= kp <= k and
// 0 < alpha < 1. A bracket below < alpha' < above (the search's grid points
// on either side of the crossing) saves most of the steps; one that does not
// hold the root is replaced by the whole range. levelBelow and levelAbove
// are EquicorrelatedLevel at below and above when the caller has them (NaN:
// computed here). A root below the smallest normal double is sought among
// the subnormals; one below the smallest subnormal gives 0 (the nearest
// double, whose level 0 is below alpha). A failure of the solver raises
// ArithmeticError.
//   EquicorrelatedCriticalLevel({10, 0.3, 1}, 6, 0.05) -> ~0.1724
double EquicorrelatedCriticalLevel(const Equicorrelation& model, std::int32_t kp, double alpha, double below = 0,
                                  double above = 1, double levelBelow = std::numeric_limits<double>::quiet_NaN(),
                                  double levelAbove = std::numeric_limits<double>::quiet_NaN());

// Returns the power of the rule (kp, alphap) when withEffect of the k
// statistics have their mean shifted by delta (the others null) and the
// correlation is that of the model: given W the tests with the effect and the
// others are two independent binomial counts; the sum's tail is integrated
// over W. 1 for kp <= 0, 0 for kp > k. Requires 0 <= withEffect <= k, a
// finite delta, 0 <= alphap <= 1. delta 0 gives the level.
double EquicorrelatedPower(const Equicorrelation& model, std::int32_t withEffect, double delta, std::int32_t kp,
                           double alphap);

// Returns the power of the dependence-aware combined z-test at alpha:
// Phi(withEffect delta / sqrt(ones' R ones) - z_{1-alpha}), given the sum of
// every entry of R (equicorrelation: k (1 + (k - 1) rho)). One-sided.
// Requires sumOfR > 0, 0 < alpha < 1, a finite delta.
double DependentStoufferPower(std::int32_t withEffect, double delta, double sumOfR, double alpha);

// ---------------------------------------------------------- simulation --

// The draws of one run: the matrix's factor, the sides, N and the seed.
struct SimulationPlan {
  std::int32_t k = 0;
  std::vector<double> factor;  // k x k, row-major, F F^T = R
  int sides = 1;
  std::int64_t simulations = 100000;
  std::uint64_t seed = 1;
};

inline constexpr std::int64_t BlockDraws = 4096;

// Returns the plan for a k x k correlation matrix (row-major; symmetric and
// positive semidefinite, as the reader checks), with F = Q sqrt(max(Lambda,
// 0)) from Eigen's SelfAdjointEigenSolver.
SimulationPlan PlanSimulation(std::span<const double> matrix, std::int32_t k, int sides, std::int64_t simulations,
                              std::uint64_t seed);

// Counts of draws. counts[(kp - 1) * levels.size() + i] is the number of
// draws in which at least kp tests are significant at levels[i], for
// kp = 1 .. k. levels must rise; shift (empty, or one mean per test) is added
// to the statistics before they are compared, for power.
// Uses up to `threads` threads; the counts do not depend on their number.
std::vector<std::int64_t> SimulateCounts(const SimulationPlan& plan, std::span<const double> levels,
                                         std::span<const double> shift = {}, unsigned threads = 1);

// The share of N draws and its standard error sqrt(p (1 - p) / N).
struct SimulatedLevel {
  double level = 0;
  double stdError = 0;
};
SimulatedLevel ShareOfDraws(std::int64_t count, std::int64_t simulations);

// ------------------------------------------------- effective number of tests --

enum class MeffMethod { Nyholt, LiJi, Gao, Galwey };

// Parses "nyholt", "liji", "gao", "galwey"; none for any other text.
std::optional<MeffMethod> ParseMeffMethod(const std::string& name);
const char* MeffMethodName(MeffMethod method);

// Returns the effective number of tests of poolr (Cinar & Viechtbauer 2022)
// from the eigenvalues of the k x k matrix: the method's value m, then
// floor(m), as poolr's meff() answers, kept within 1 .. k:
//   Nyholt  1 + (k - 1)(1 - var(lambda) / k), var with divisor k - 1
//   Li, Ji  sum f(|lambda_i| + sqrt(2^-52)), f(x) = [x >= 1] + (x - floor(x))
//   Gao     the fewest largest eigenvalues whose sum exceeds 0.995 of the total
//   Galwey  (sum sqrt(lambda+))^2 / sum lambda+, negative eigenvalues as 0
// Each method's m lies in [1, k] for the eigenvalues of a correlation matrix;
// their rounding can carry it just outside (Li and Ji's sum is k + k
// sqrt(2^-52) when every eigenvalue is below 2, Nyholt's and Galwey's
// 1 - 1e-16 for a matrix of rank 1), which the floor and the bounds undo.
// Requires at least one eigenvalue.
//   the identity of size k            -> k for each method
//   {3, 0, 0} (three tests, one block) -> 1 for each method
//   {1.5, 0.5} under Li, Ji           -> floor(2 + 2 sqrt(2^-52)) = 2
std::int32_t EffectiveTests(std::span<const double> eigenvalues, MeffMethod method);

// R's round(): to the nearest integer, halves to the even one.
//   RoundHalfEven(2.5) -> 2   RoundHalfEven(3.5) -> 4
std::int64_t RoundHalfEven(double x);

}  // namespace parvolane
