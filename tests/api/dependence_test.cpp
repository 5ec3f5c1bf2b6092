/*
 * Checks the dependent forms of apply, search, rules and the row applier, each given a
 * DependenceRequest that names a common rho, a correlation matrix (with or without simulations) or
 * an effective number of tests. Results are compared with CSV files written by R in the
 * PARVOLANE_POOLR_DIR directory, with mpmath figures, and bit for bit through Bits with the
 * independent Search and with single DependentApply calls. Refused requests must throw UsageError
 * or InputError, and the argument, predicate or context each error names is asserted. The row
 * applier tests reuse the outcome vectors across Decide calls and count, under a mutex, the ranges
 * handed to a callback.
 */
#include "api/dependence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "data/correlation_reader.h"

namespace parvolane::api {
namespace {

// Reads a whole file from the reference directory fixed at build time. A file that cannot be
// opened gives an empty string, so the row counts asserted by the callers fail rather than the
// test silently passing.
std::string ReadText(const std::string& name) {
  std::ifstream file(std::string(PARVOLANE_POOLR_DIR) + "/" + name);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The rows of a small CSV written by R: the fields of each line after the
// header, quotes removed.
std::vector<std::vector<std::string>> CsvRows(const std::string& name) {
  std::istringstream lines(ReadText(name));
  std::vector<std::vector<std::string>> rows;
  std::string line;
  // The first line is the header and is dropped.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) {
      // Only a field that opens with a quote is stripped, losing its first and last character, so
      // "abc" in quotes becomes abc. The split on commas treats every comma as a separator.
      if (cell.size() >= 2 && cell.front() == '"') cell = cell.substr(1, cell.size() - 2);
      fields.push_back(cell);
    }
    rows.push_back(fields);
  }
  return rows;
}

// Comparing bit patterns makes a difference in the last bit, or between +0 and -0, fail an
// EXPECT_EQ that == would pass.
std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(DependentApply, GivesPoolrsEffectiveNumbersAndBinomialPValues) {
  std::vector<double> pValues;
  // Column 1 of each row holds the p-value, and column 0 is not read.
  for (const auto& row : CsvRows("grid2ip_p.csv")) pValues.push_back(std::stod(row[1]));
  ASSERT_EQ(pValues.size(), 23u);
  const CorrelationMatrix matrix = ReadCorrelationMatrix(ReadText("grid2ip_R.csv"));
  const auto expected = CsvRows("grid2ip_poolr_binomtest.csv");
  ASSERT_EQ(expected.size(), 8u);
  for (const auto& row : expected) {
    // Each reference row holds a method name, an alpha, the effective number, the count of
    // significant p-values and the binomial p-value, in that order.
    SCOPED_TRACE(row[0] + " at " + row[1]);
    DependenceRequest model;
    model.correlation = matrix;
    model.meffMethod = ParseMeffMethod(row[0]);
    ApplyRequest request;
    // With alphaFixed the rule's alpha' is the given value rather than a searched one, so it must
    // come back exactly.
    request.alphaFixed = std::stod(row[1]);
    const DependentDecision d = DependentApply(request, model, pValues);
    EXPECT_EQ(d.decision.rule.alphaOpt, std::stod(row[1]));  // the rule's alpha' is poolr's alpha
    EXPECT_EQ(d.dependence.meff, std::stoi(row[2]));
    EXPECT_EQ(d.decision.significant, std::stoi(row[3]));
    const double p = std::stod(row[4]);
    // The binomial p-value is compared relatively: p = 0.01 allows 1e-14.
    EXPECT_NEAR(d.decision.voteP, p, 1e-12 * p);
    // Under an effective number of tests no Wilkinson p-value is reported.
    EXPECT_FALSE(d.wilkinsonP.has_value());
  }
}

// Li and Ji's sum is k plus k sqrt(2^-52) when every eigenvalue is below 2:
// floored as poolr floors it, every test counts, and no check on the
// effective number fails. The matrices are random (a fixed seed) with
// off-diagonal entries below 0.9 / (k - 1), so by Gershgorin's circles
// every eigenvalue lies between 0.1 and 1.9.
TEST(DependentApply, LiJiCountsEveryTestWhenEveryEigenvalueIsBelowTwo) {
  constexpr std::size_t K = 5;
  const std::vector<double> pValues{0.01, 0.04, 0.3, 0.9, 0.5};
  // A fixed seed makes the 20 random matrices the same on every run.
  std::mt19937_64 engine(20261216);
  // For K = 5 each off-diagonal entry lies within 0.225, so a row's off-diagonal sum is below 4 x
  // 0.225 = 0.9, the Gershgorin radius about the diagonal 1.
  std::uniform_real_distribution<double> entry(-0.9 / (K - 1), 0.9 / (K - 1));
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    // The diagonal keeps its 1s, and each draw is written to both (i, j) and (j, i) so the matrix
    // stays symmetric.
    std::vector<double> values(K * K, 1.0);
    for (std::size_t i = 0; i < K; ++i) {
      for (std::size_t j = i + 1; j < K; ++j) values[i * K + j] = values[j * K + i] = entry(engine);
    }
    DependenceRequest model;
    model.correlation = CheckedCorrelationMatrix(values, K, K);
    // The eigenvalues computed by CheckedCorrelationMatrix are checked before the test relies on
    // the bound.
    ASSERT_LT(*std::max_element(model.correlation->eigenvalues.begin(), model.correlation->eigenvalues.end()), 2);
    for (const MeffMethod method : {MeffMethod::Nyholt, MeffMethod::LiJi, MeffMethod::Gao, MeffMethod::Galwey}) {
      model.meffMethod = method;
      const DependentDecision d = DependentApply(ApplyRequest{}, model, pValues);
      // Every method must give an effective number between 1 and K.
      EXPECT_GE(d.dependence.meff, 1) << MeffMethodName(method);
      EXPECT_LE(d.dependence.meff, static_cast<std::int32_t>(K)) << MeffMethodName(method);
      if (method == MeffMethod::LiJi) {
        EXPECT_EQ(d.dependence.meff, static_cast<std::int32_t>(K));
      }
    }
  }
}

// At rho 0 the dependent search must reproduce Search exactly for k = 2, 10 and 40, one- and
// two-sided.
TEST(DependentSearch, WithoutCorrelationIsTheSearchBitForBit) {
  for (const std::int32_t k : {2, 10, 40}) {
    const SearchRequest request{0.05, k, 0, 0, 0.0001};
    for (const bool twoSided : {false, true}) {
      DependenceRequest model;
      model.rho = 0;
      model.twoSided = twoSided;
      const DependentSearchAnswer dependent = DependentSearch(request, model);
      const SearchAnswer plain = Search(request);
      EXPECT_EQ(dependent.answer.rule.kOpt, plain.rule.kOpt);
      EXPECT_EQ(Bits(dependent.answer.rule.alphaOpt), Bits(plain.rule.alphaOpt));
      EXPECT_EQ(Bits(dependent.answer.rule.bestDiff), Bits(plain.rule.bestDiff));
      EXPECT_EQ(Bits(*dependent.answer.level), Bits(*plain.level));
      EXPECT_EQ(Bits(*dependent.answer.alphaCritical), Bits(*plain.alphaCritical));
      // With no dependence, the level computed under independence is also the plain level.
      EXPECT_EQ(Bits(*dependent.levelIndependent), Bits(*plain.level));
    }
  }
}

// Ten tests under rho 0.3 with an effect of 0.5, checked against mpmath values for the rule at k'
// = 6.
TEST(DependentRules, TheExampleOfTenTestsUnderCorrelationPointThree) {
  RulesRequest request;
  request.tests = 10;
  request.effect = EffectRequest{0.5, {}, {}};
  DependenceRequest model;
  model.rho = 0.3;
  const DependentRulesAnswer answer = DependentRules(request, model);
  ASSERT_EQ(answer.answer.rows.size(), 10u);
  // Index 5 is the sixth row, the rule for k' = 6.
  const RuleRow& six = answer.answer.rows[5];
  EXPECT_EQ(six.rule.alphaOpt, 0.1724);
  // mpmath (tests/stats/dependence_reference.py): level at 0.1724 and the
  // independence rule's level under the model.
  EXPECT_NEAR(*six.level, 0.04998006198703611273351012, 1e-9 * 0.05);
  // The rule searched as if independent has alpha' 0.3035, and its level under rho 0.3 is about
  // 0.166, well above the 0.05 the model's own rule keeps.
  EXPECT_EQ(*answer.extra[5].independentAlphaOpt, 0.3035);
  EXPECT_NEAR(*answer.extra[5].independentRuleLevel, 0.1663407953967074922442393, 1e-9 * 0.17);
  EXPECT_NEAR(*answer.answer.power->power[5], 0.1950845459250569435767176, 1e-9 * 0.2);
  // A plain rho is reported as the equicorrelation model.
  EXPECT_EQ(answer.dependence.model, DependenceAnswer::Model::Equicorrelation);
}

TEST(DependentSearch, AnEquicorrelatedMatrixIsTheRhoRoute) {
  DependenceRequest byRho;
  byRho.rho = 0.25;
  DependenceRequest byMatrix;
  byMatrix.correlation = ReadCorrelationMatrix("1 0.25 0.25 0.25\n0.25 1 0.25 0.25\n0.25 0.25 1 0.25\n0.25 0.25 0.25 1\n");
  const DependentSearchAnswer a = DependentSearch({0.05, 4, 0, 0, 0.001}, byRho);
  // The count of tests is 0 here, and the 4 x 4 matrix supplies it. Its equal off-diagonals must
  // send it down the rho route, bit for bit.
  const DependentSearchAnswer b = DependentSearch({0.05, 0, 0, 0, 0.001}, byMatrix);
  EXPECT_EQ(a.answer.rule.kOpt, b.answer.rule.kOpt);
  EXPECT_EQ(Bits(a.answer.rule.alphaOpt), Bits(b.answer.rule.alphaOpt));
  EXPECT_EQ(Bits(*a.answer.level), Bits(*b.answer.level));
  EXPECT_EQ(b.dependence.model, DependenceAnswer::Model::Equicorrelation);
}

// A simulated level from seed 9 must repeat exactly, and its standard error is the binomial one
// over the 20000 draws.
TEST(DependentSearch, ASimulatedMatrixRepeatsItselfAndGivesStandardErrors) {
  DependenceRequest model;
  model.correlation = ReadCorrelationMatrix("1 0.6 0.1\n0.6 1 0.2\n0.1 0.2 1\n");
  model.simulations = 20000;
  model.seed = 9;
  const DependentSearchAnswer a = DependentSearch({0.05, 3, 0, 0, 0.001}, model);
  const DependentSearchAnswer b = DependentSearch({0.05, 3, 0, 0, 0.001}, model);
  EXPECT_EQ(Bits(*a.answer.level), Bits(*b.answer.level));
  EXPECT_EQ(Bits(a.answer.rule.alphaOpt), Bits(b.answer.rule.alphaOpt));
  ASSERT_TRUE(a.levelStdError.has_value());
  // For example a level of 0.05 gives sqrt(0.05 x 0.95 / 20000), about 0.00154.
  EXPECT_NEAR(*a.levelStdError, std::sqrt(*a.answer.level * (1 - *a.answer.level) / 20000), 1e-15);
  // A simulated level comes with no alpha critical.
  EXPECT_FALSE(a.answer.alphaCritical.has_value());
  EXPECT_EQ(a.dependence.model, DependenceAnswer::Model::Correlation);
  // The seed used is echoed in the answer.
  EXPECT_EQ(a.dependence.seed, 9u);
}

// Each case must throw a UsageError naming the argument given in the case.
TEST(DependentRequests, RefuseModelsThatMakeNoSense) {
  const CorrelationMatrix varied = ReadCorrelationMatrix("1 0.6 0.1\n0.6 1 0.2\n0.1 0.2 1\n");
  const CorrelationMatrix equal = ReadCorrelationMatrix("1 0.5 0.5\n0.5 1 0.5\n0.5 0.5 1\n");
  struct Case {
    const char* name;
    DependenceRequest model;
    Argument argument;
  };
  // Builds a DependenceRequest from a default one and a setter.
  const auto with = [](auto set) {
    DependenceRequest r;
    set(r);
    return r;
  };
  // Rho 1, rho -0.1 and NaN are refused, as are rho with a matrix, simulations with rho, and a
  // seed for an all-equal matrix that needs no draws. Simulation counts of 999 and 100000001 are
  // refused, while 4000 and 20000 pass in other tests.
  const Case cases[] = {
      {"RhoOne", with([](DependenceRequest& r) { r.rho = 1; }), Argument::Rho},
      {"RhoNegative", with([](DependenceRequest& r) { r.rho = -0.1; }), Argument::Rho},
      {"RhoNaN", with([](DependenceRequest& r) { r.rho = std::nan(""); }), Argument::Rho},
      {"RhoAndMatrix", with([&](DependenceRequest& r) { r.rho = 0.1; r.correlation = varied; }), Argument::Rho},
      {"TooFewSimulations", with([&](DependenceRequest& r) { r.correlation = varied; r.simulations = 999; }),
       Argument::Simulations},
      {"TooManySimulations", with([&](DependenceRequest& r) { r.correlation = varied; r.simulations = 100000001; }),
       Argument::Simulations},
      {"SimulationsWithRho", with([](DependenceRequest& r) { r.rho = 0.1; r.simulations = 5000; }),
       Argument::Simulations},
      {"SeedWithAnEqualMatrix", with([&](DependenceRequest& r) { r.correlation = equal; r.seed = 2; }), Argument::Seed},
      {"MethodWithoutMatrix", with([](DependenceRequest& r) { r.meffMethod = MeffMethod::Gao; }), Argument::MeffMethod},
      {"MeffWithRho", with([](DependenceRequest& r) { r.meff = 2; r.rho = 0.2; }), Argument::Meff},
      {"MeffAboveK", with([](DependenceRequest& r) { r.meff = 3.5; }), Argument::Meff},
      {"MeffBelowOne", with([](DependenceRequest& r) { r.meff = 0.5; }), Argument::Meff},
  };
  // Three p-values make k = 3, so meff 3.5 lies above k and 0.5 below 1.
  const std::vector<double> pValues{0.01, 0.2, 0.5};
  for (const Case& c : cases) {
    try {
      DependentApply({}, c.model, pValues);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const UsageError& e) {
      EXPECT_EQ(e.argument(), c.argument) << c.name << ": " << e.what();
    }
  }
  DependenceRequest meff;
  meff.meff = 2;
  // The search refuses an effective number too.
  EXPECT_THROW(DependentSearch({0.05, 3}, meff), UsageError);
}

TEST(DependentRequests, AMatrixOfAnotherSizeIsAnInputError) {
  DependenceRequest model;
  model.correlation = ReadCorrelationMatrix("1 0.6 0.1\n0.6 1 0.2\n0.1 0.2 1\n");
  // A 3 x 3 matrix against 4 tests or 2 p-values is an InputError, not a UsageError.
  EXPECT_THROW(DependentSearch({0.05, 4}, model), InputError);
  const std::vector<double> pValues{0.01, 0.2};
  EXPECT_THROW(DependentApply({}, model, pValues), InputError);
}

// A front end stores each piece on the thread that decided it: every row
// comes exactly once, with its outcome and its binomial level in place, under
// a model and at rho 0 (the independent rows) alike.
TEST(DependentRowApplier, HandsEachRowOnceAfterItsOutcome) {
  std::vector<PValueRow> rows(3000);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Rows are numbered from 2, and the smallest p-value cycles through 0.001 to 0.007.
    rows[i] = {i + 2, {}, {0.001 * static_cast<double>(i % 7 + 1), 0.3, 0.9}};
    // Every tenth row keeps one p-value and must get no decision.
    if (i % 10 == 0) rows[i].pValues.resize(1);  // no decision
  }
  for (const double rho : {0.0, 0.3}) {
    SCOPED_TRACE(rho);
    DependenceRequest model;
    model.rho = rho;
    DependentRowApplier applier({}, model, 2);
    std::vector<RowOutcome> outcomes;
    std::vector<double> levelIndependent;
    std::vector<int> handed(rows.size(), 0);
    std::mutex mutex;
    // The callback receives half-open ranges [begin, end). The mutex serialises it because, by the
    // comment above, it runs on the deciding threads.
    applier.Decide(rows, outcomes, levelIndependent, [&](std::size_t begin, std::size_t end) {
      const std::lock_guard lock(mutex);
      for (std::size_t i = begin; i < end; ++i) {
        ++handed[i];
        // Within its range, each row's outcome and independent level must already be in place when
        // the range is handed over.
        EXPECT_EQ(outcomes[i].decision.has_value(), i % 10 != 0) << i;
        EXPECT_EQ(levelIndependent[i] > 0, i % 10 != 0) << i;
      }
    });
    // Exactly 3000 rows have been handed once, so no row is missed or repeated.
    EXPECT_EQ(std::count(handed.begin(), handed.end(), 1), static_cast<std::ptrdiff_t>(rows.size()));
  }
}

TEST(DependentRowApplier, DecidesEachRowAsTheSingleApplication) {
  DependenceRequest model;
  model.rho = 0.4;
  const std::vector<PValueRow> rows = {
      {2, {}, {0.01, 0.02, 0.5}}, {3, {}, {0.2, 0.3, 0.4, 0.001}}, {4, {}, {0.7}}, {5, {}, {0.04, 0.001, 0.9}}};
  DependentRowApplier applier({}, model, 2);
  // The vectors first hold another batch's outcomes (its second row has no
  // decision): each must be replaced whole.
  std::vector<RowOutcome> outcomes;
  std::vector<double> levelIndependent;
  // The reversed batch puts the one-p-value row at index 1, so the second Decide must replace that
  // undecided outcome with a decision.
  applier.Decide(std::vector<PValueRow>(rows.rbegin(), rows.rend()), outcomes, levelIndependent);
  applier.Decide(rows, outcomes, levelIndependent);
  ASSERT_EQ(outcomes.size(), rows.size());
  EXPECT_EQ(outcomes[2].note, "fewer than 2 p-values");
  for (const std::size_t i : {0u, 1u, 3u}) {
    // Each decided row must match a single DependentApply bit for bit.
    const DependentDecision single = DependentApply({}, model, rows[i].pValues);
    ASSERT_TRUE(outcomes[i].decision.has_value());
    const Decision& d = *outcomes[i].decision;
    EXPECT_EQ(d.rule.kOpt, single.decision.rule.kOpt);
    EXPECT_EQ(Bits(d.rule.alphaOpt), Bits(single.decision.rule.alphaOpt));
    EXPECT_EQ(Bits(d.level), Bits(single.decision.level));
    EXPECT_EQ(d.significant, single.decision.significant);
    // The single answer's wilkinsonP is optional, while the row decision's is a plain double.
    EXPECT_EQ(Bits(d.wilkinsonP), Bits(*single.wilkinsonP));
    EXPECT_EQ(Bits(d.voteP), Bits(single.decision.voteP));
    EXPECT_EQ(Bits(levelIndependent[i]), Bits(single.levelIndependent));
  }
  DependenceRequest matrix;
  matrix.correlation = ReadCorrelationMatrix("1 0.2\n0.2 1\n");
  // The row applier refuses a matrix already at construction.
  EXPECT_THROW(DependentRowApplier({}, matrix), UsageError);
}


// Under every model the decision is the count, and wilkinsonP <= level says
// the same even when the kOpt-th smallest p-value sits on alphaOpt or just
// either side of it, where the model's level at that p-value and the rule's
// level may be the same double.
TEST(DependentApply, WilkinsonAgreesWithTheCountAroundAlphaPrime) {
  const auto rho = [](double value, bool twoSided) {
    DependenceRequest r;
    r.rho = value;
    r.twoSided = twoSided;
    return r;
  };
  // A 3 x 3 matrix with 20000 draws, and no seed given.
  DependenceRequest simulated;
  simulated.correlation = ReadCorrelationMatrix("1 0.6 0.1\n0.6 1 0.2\n0.1 0.2 1\n");
  simulated.simulations = 20000;
  const struct Case {
    const char* name;
    DependenceRequest model;
    std::int32_t k;
  } cases[] = {
      {"RhoPointThreeTenTests", rho(0.3, false), 10},
      {"RhoPointThreeTwoSided", rho(0.3, true), 6},
      {"RhoPointEightFourTests", rho(0.8, false), 4},
      {"RhoPointZeroFiveFortyTests", rho(0.05, false), 40},
      {"SimulatedMatrix", simulated, 3},
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : cases) {
    // With every p-value 1 the call only serves to read the rule (kOpt, alphaOpt) for k tests
    // under the model.
    const DependentDecision ruleOnly = DependentApply({}, c.model, std::vector<double>(c.k, 1.0));
    const std::int32_t kOpt = ruleOnly.decision.rule.kOpt;
    const double alphaOpt = ruleOnly.decision.rule.alphaOpt;
    std::vector<PValueRow> rows;
    // A simulated level is a share of draws: a p-value a little above
    // alphaOpt has the level of alphaOpt itself.
    for (const double pKth : {std::nextafter(std::nextafter(alphaOpt, 0.0), 0.0), std::nextafter(alphaOpt, 0.0),
                              alphaOpt, std::nextafter(alphaOpt, inf), std::nextafter(std::nextafter(alphaOpt, inf), inf),
                              alphaOpt * (1 + 1e-9)}) {
      // kOpt - 1 p-values far below, the kOpt-th at pKth, the rest at 1.
      std::vector<double> p(static_cast<std::size_t>(c.k), 1.0);
      // kOpt - 1 values at 1e-9; the condition i + 1 < kOpt gives none when kOpt is 1.
      for (std::int32_t i = 0; i + 1 < kOpt; ++i) p[static_cast<std::size_t>(i)] = 1e-9;
      p[static_cast<std::size_t>(kOpt - 1)] = pKth;
      rows.push_back({rows.size() + 2, {}, p});
      const DependentDecision d = DependentApply({}, c.model, p);
      SCOPED_TRACE(testing::Message() << c.name << ", p - alphaOpt " << pKth - alphaOpt);
      // Rejection must follow the count exactly, and the Wilkinson comparison must agree even
      // where the two levels are the same double.
      EXPECT_EQ(d.decision.reject, pKth <= alphaOpt);
      EXPECT_EQ(d.decision.reject, d.decision.wilkinsonP <= d.decision.level);
      ASSERT_TRUE(d.wilkinsonP.has_value());
      EXPECT_EQ(Bits(*d.wilkinsonP), Bits(d.decision.wilkinsonP));
    }
    // The simulated case has no rho, and the row applier only accepts an equicorrelation.
    if (!c.model.rho) continue;
    // The rows under the model: the same rule, the same agreement.
    DependentRowApplier applier({}, c.model, 2);
    std::vector<RowOutcome> outcomes;
    std::vector<double> levelIndependent;
    applier.Decide(rows, outcomes, levelIndependent);
    for (const RowOutcome& outcome : outcomes) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(outcome.decision.has_value());
      const Decision& d = *outcome.decision;
      // The row decisions must keep the same rule and the same agreement.
      EXPECT_EQ(d.reject, d.kthSmallest <= alphaOpt);
      EXPECT_EQ(d.reject, d.wilkinsonP <= d.level);
    }
  }
}

// A row applier refuses every model but an equicorrelation, and its error
// is about the argument that was given.
TEST(DependentRowApplier, NamesTheArgumentThatDoesNotApplyToRows) {
  const auto with = [](auto set) {
    DependenceRequest r;
    set(r);
    return r;
  };
  // Six single arguments, and a seed beside an otherwise valid rho, each refused with the argument
  // named.
  const struct Case {
    const char* name;
    DependenceRequest model;
    Argument argument;
  } cases[] = {
      {"Seed", with([](DependenceRequest& r) { r.seed = 5; }), Argument::Seed},
      {"Simulations", with([](DependenceRequest& r) { r.simulations = 5000; }), Argument::Simulations},
      {"SeedBesideRho", with([](DependenceRequest& r) { r.rho = 0.3; r.seed = 5; }), Argument::Seed},
      {"Meff", with([](DependenceRequest& r) { r.meff = 2; }), Argument::Meff},
      {"MeffMethod", with([](DependenceRequest& r) { r.meffMethod = MeffMethod::Nyholt; }), Argument::MeffMethod},
      {"Correlation", with([](DependenceRequest& r) { r.correlation = ReadCorrelationMatrix("1 0.2\n0.2 1\n"); }),
       Argument::Correlation},
  };
  for (const Case& c : cases) {
    try {
      // Construction alone must throw, and every case gives the same predicate text.
      DependentRowApplier({}, c.model);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const UsageError& e) {
      EXPECT_EQ(e.argument(), c.argument) << c.name << ": " << e.what();
      EXPECT_EQ(e.predicate(),
                "does not apply to rows: each row's count is its own k, so only an equicorrelation applies")
          << c.name;
    }
  }
}

// An error raised while a count's rule is searched under the model names
// the first row of that count and the count, as the independent rows do.
TEST(DependentRowApplier, AnErrorNamesTheFirstRowOfItsCount) {
  DependenceRequest model;
  model.rho = 0.3;
  std::vector<PValueRow> rows(3);
  rows[0] = {4, {}, {0.1, 0.2}};
  rows[1] = {7, {}, std::vector<double>(1030, 0.5)};
  rows[2] = {9, {}, std::vector<double>(1030, 0.5)};
  DependentRowApplier applier({}, model);
  std::vector<RowOutcome> out;
  std::vector<double> levelIndependent;
  try {
    applier.Decide(rows, out, levelIndependent);
    ADD_FAILURE() << "no error";
  } catch (const ArithmeticError& e) {
    EXPECT_EQ(e.context(), "line 7: 1030 p-values: the search overflows from k = 1030 tests on");
  }
}

}  // namespace
}  // namespace parvolane::api
