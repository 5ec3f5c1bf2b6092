// The library under the front ends: the examples of api/parvolane.h hold,
// its answers are the core's and the statistics' own bits, a request that
// makes no sense is a usage error naming its quantity, and a table's rows
// get what one application each would give them, whatever the threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/parvolane.h"
#include "stats/critical.h"

namespace parvolane::api {
namespace {

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

TEST(ApiHeaderExamples, Search) {
  const SearchAnswer a = Search({0.05, 2, 0, 0, 0.0001});
  EXPECT_EQ(a.rule.kOpt, 2);
  // alpha' is the grid's m * precis, a few ulps from the decimal text.
  EXPECT_EQ(Bits(a.rule.alphaOpt), Bits(SearchOptimum({0.05, 2, 0, 0, 0.0001}).alphaOpt));
  EXPECT_NEAR(a.rule.alphaOpt, 0.2236, 1e-16);
  EXPECT_NEAR(a.rule.bestDiff, 3.04e-6, 1e-8);
  ASSERT_TRUE(a.level && a.alphaCritical);
  // The level is the search's own tail: alpha minus the gap it reports.
  EXPECT_EQ(Bits(*a.level), Bits(BinomialTail(2, 2, a.rule.alphaOpt)));
  EXPECT_NEAR(*a.level, 0.04999696, 1e-8);
  EXPECT_EQ(Bits(*a.alphaCritical), Bits(0.22360679774997896));

  try {
    Search({0.05, 1030});
    ADD_FAILURE() << "no error";
  } catch (const ArithmeticError& e) {
    EXPECT_EQ(e.kind(), ArithmeticKind::Overflow);
    EXPECT_EQ(e.context(), "k = 1030: the search overflows from k = 1030 tests on");
  }

  std::vector<std::int32_t> ks;
  SearchTable({0.05, 2}, 3, [&](const SearchAnswer& answer) {
    ks.push_back(answer.params.nmbTest);
    const SearchResult single = SearchOptimum(answer.params);
    EXPECT_EQ(Bits(answer.rule.alphaOpt), Bits(single.alphaOpt));
  });
  EXPECT_EQ(ks, (std::vector<std::int32_t>{2, 3}));
}

TEST(ApiHeaderExamples, Rules) {
  RulesRequest request;
  request.tests = 8;
  request.effect = EffectRequest{0.5, std::nullopt, std::nullopt};
  const RulesAnswer a = Rules(request);
  ASSERT_EQ(a.rows.size(), 8u);
  EXPECT_EQ(a.rows[3].kp, 4);
  EXPECT_EQ(a.rows[3].rule.kOpt, 4);
  EXPECT_EQ(Bits(a.rows[3].rule.alphaOpt), Bits(SearchOptimum({0.05, 8, 4, 0, 0.0001}).alphaOpt));
  ASSERT_TRUE(a.power && a.power->power[3] && a.power->recommended);
  EXPECT_NEAR(*a.power->power[3], 0.3081, 5e-5);  // the README's worked example
  EXPECT_EQ(a.power->recommended->kp, 5);
  EXPECT_EQ(a.closest.kOpt, 4);
  EXPECT_EQ(Bits(a.closest.alphaOpt), Bits(a.rows[3].rule.alphaOpt));
}

TEST(ApiHeaderExamples, Apply) {
  const Decision d = Apply({}, std::vector<double>{0.01, 0.02, 0.5});
  EXPECT_EQ(d.rule.kOpt, 3);
  EXPECT_EQ(Bits(d.rule.alphaOpt), Bits(SearchOptimum({0.05, 3, 0, 0, 0.0001}).alphaOpt));
  EXPECT_EQ(d.significant, 2);
  EXPECT_FALSE(d.reject);
  EXPECT_EQ(Bits(d.kthSmallest), Bits(0.5));
  EXPECT_NEAR(d.wilkinsonP, 0.125, 1e-15);
  EXPECT_NEAR(d.voteP, 0.307, 1e-3);

  ApplyRequest fixed;
  fixed.kFixed = 2;
  const Decision r = Apply(fixed, std::vector<double>{0.001, 0.002, 0.5});
  EXPECT_EQ(Bits(r.rule.alphaOpt), Bits(SearchOptimum({0.05, 3, 2, 0, 0.0001}).alphaOpt));
  EXPECT_EQ(r.significant, 2);
  EXPECT_TRUE(r.reject);
  EXPECT_EQ(Bits(r.kthSmallest), Bits(0.002));

  try {
    Apply({}, std::vector<double>(1030, 0.5));
    ADD_FAILURE() << "no error";
  } catch (const ArithmeticError& e) {
    EXPECT_EQ(e.context(), "1030 p-values: the search overflows from k = 1030 tests on");
  }
  ApplyRequest tooLarge;
  tooLarge.kFixed = 4;
  EXPECT_THROW(Apply(tooLarge, std::vector<double>{0.1, 0.2, 0.3}), NoRuleError);
}

// A usage error is the quantity and a predicate, so each front end can name
// the quantity its own way; the value is in the message.
TEST(ApiUsageErrors, EffectRequestsThatMakeNoSense) {
  struct Case {
    const char* name;
    double alpha;
    EffectRequest effect;
    Argument argument;
    const char* predicate;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"NegativeEffect", 0.05, {-1.0, {}, {}}, Argument::Effect, "must be a finite number >= 0, got -1"},
      {"TinyNegativeEffect", 0.05, {-5e-324, {}, {}}, Argument::Effect, "must be a finite number >= 0, got -5e-324"},
      {"NanEffect", 0.05, {nan, {}, {}}, Argument::Effect, "must be a finite number >= 0, got nan"},
      {"InfiniteEffect", 0.05, {inf, {}, {}}, Argument::Effect, "must be a finite number >= 0, got inf"},
      {"PowerZero", 0.05, {{}, 0.0, {}}, Argument::SinglePower, "must lie strictly between 0 and 1, got 0"},
      {"PowerAboveOne", 0.05, {{}, 1.5, {}}, Argument::SinglePower, "must lie strictly between 0 and 1, got 1.5"},
      {"NoTestWithEffect", 0.05, {0.5, {}, 0}, Argument::WithEffect,
       "must lie between 1 and the number of tests (10), got 0"},
      {"MoreWithEffectThanTests", 0.05, {0.5, {}, 11}, Argument::WithEffect,
       "must lie between 1 and the number of tests (10), got 11"},
      {"NeitherEffectNorPower", 0.05, {{}, {}, 3}, Argument::WithEffect, "needs an effect or a single power"},
      {"AlphaOne", 1.0, {0.5, {}, {}}, Argument::None, "the power needs an alpha strictly between 0 and 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RulesRequest request;
    request.alpha = c.alpha;
    request.tests = 10;
    request.effect = c.effect;
    try {
      Rules(request);
      ADD_FAILURE() << "no error";
    } catch (const UsageError& e) {
      EXPECT_EQ(e.argument(), c.argument);
      EXPECT_EQ(e.predicate(), c.predicate);
      EXPECT_EQ(std::string(e.what()), c.argument == Argument::None
                                           ? std::string(c.predicate)
                                           : std::string(ArgumentName(c.argument)) + " " + c.predicate);
    }
  }
  for (double effect : {0.0, -0.0, 0.5, 1e300}) {
    RulesRequest request;
    request.effect = EffectRequest{effect, {}, {}};
    EXPECT_NO_THROW(Rules(request)) << effect;
  }
}

// Rows of many counts, some without a rule, decided in batches on one and
// on several threads: each row gets exactly what Apply gives it alone.
TEST(RowApplier, EachRowAsAppliedAloneWhateverTheThreads) {
  std::mt19937_64 random(20261216);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::vector<PValueRow> rows(6000);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].line = i + 2;
    const std::size_t count = i % 13;  // 0 and 1: no decision
    for (std::size_t j = 0; j < count; ++j) rows[i].pValues.push_back(uniform(random) * (j % 2 == 0 ? 0.1 : 1));
  }
  ApplyRequest request;
  request.kFixed = 3;  // counts below 3 have no rule to apply
  for (unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    RowApplier applier(request, threads);
    // out first holds another batch's outcomes, decisions where these rows
    // have notes and the reverse: each outcome must be replaced whole.
    std::vector<RowOutcome> out;
    applier.Decide(std::vector<PValueRow>(rows.rbegin(), rows.rend()), out);
    applier.Decide(rows, out);
    ASSERT_EQ(out.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::size_t count = rows[i].pValues.size();
      ASSERT_EQ(out[i].k, static_cast<std::int32_t>(count));
      if (count < 2) {
        EXPECT_FALSE(out[i].decision);
        EXPECT_EQ(out[i].note, "fewer than 2 p-values");
        continue;
      }
      if (count < 3) {
        EXPECT_FALSE(out[i].decision);
        EXPECT_EQ(out[i].note, "k' = 3 cannot be applied to 2 p-values: it must lie between 1 and their count");
        continue;
      }
      ASSERT_TRUE(out[i].decision) << i;
      EXPECT_EQ(out[i].note, "") << i;
      const Decision alone = Apply(request, rows[i].pValues);
      EXPECT_EQ(Bits(out[i].decision->wilkinsonP), Bits(alone.wilkinsonP)) << i;
      EXPECT_EQ(Bits(out[i].decision->voteP), Bits(alone.voteP)) << i;
      EXPECT_EQ(out[i].decision->significant, alone.significant) << i;
    }
  }
}

// A front end formats each piece on the thread that decided it: every row
// must come exactly once, and only once its outcome is in place.
TEST(RowApplier, HandsEachRowOnceAfterItsOutcome) {
  std::vector<PValueRow> rows(9000);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = {i + 2, {}, {0.001 * static_cast<double>(i % 7 + 1), 0.3, 0.9}};
  for (unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    RowApplier applier({}, threads);
    std::vector<RowOutcome> out;
    std::vector<int> handed(rows.size(), 0);
    std::mutex mutex;
    applier.Decide(rows, out, [&](std::size_t begin, std::size_t end) {
      const std::lock_guard lock(mutex);
      for (std::size_t i = begin; i < end; ++i) {
        ++handed[i];
        EXPECT_TRUE(out[i].decision) << i;
      }
    });
    EXPECT_EQ(std::count(handed.begin(), handed.end(), 1), static_cast<std::ptrdiff_t>(rows.size()));
  }
}

TEST(RowApplier, AnOverflowNamesTheFirstRowOfItsCount) {
  std::vector<PValueRow> rows(3);
  rows[0] = {4, {}, {0.1, 0.2}};
  rows[1] = {7, {}, std::vector<double>(1030, 0.5)};
  rows[2] = {9, {}, std::vector<double>(1030, 0.5)};
  RowApplier applier({});
  std::vector<RowOutcome> out;
  try {
    applier.Decide(rows, out);
    ADD_FAILURE() << "no error";
  } catch (const ArithmeticError& e) {
    EXPECT_EQ(e.context(), "line 7: 1030 p-values: the search overflows from k = 1030 tests on");
  }
}

}  // namespace
}  // namespace parvolane::api
