// Replicated in at least u of k through the library: every answer for
// H0^{u/k} is the plain answer for the k - u + 1 nulls, shifted, under
// independence and under an equicorrelation; partial-conjunction p-values
// decide by themselves; the profile's bound; the requests that make no
// sense.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/dependence.h"
#include "api/parvolane.h"
#include "api/replies.h"
#include "stats/power.h"
#include "tests/expect_error.h"

namespace parvolane::api {
namespace {

// Compares doubles by bit pattern, so equal-looking results that differ in the last bit fail.
std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }
// An absent value maps to all bits set, so two absent values compare equal and an absent one
// differs from any ordinary present value.
std::uint64_t Bits(const std::optional<double>& v) { return v ? Bits(*v) : ~0ull; }

// Five of these ten p-values lie below 0.05.
const std::vector<double> Ten = {0.001, 0.002, 0.003, 0.01, 0.04, 0.2, 0.3, 0.5, 0.7, 0.9};

// For u of k, the search must equal the plain search of k - u + 1 tests with kOpt shifted by u -
// 1. For example k = 10 and u = 3 is the plain search of 8 tests, where kOpt 2 becomes 4.
TEST(ReplicatedSearch, IsThePlainSearchOfTheNullsShifted) {
  for (const double alpha : {0.05, 0.001}) {
    for (const std::int32_t k : {3, 10, 25}) {
      for (const std::int32_t u : {2, 3, k}) {
        SearchCall call;
        call.request.alpha = alpha;
        call.request.replicated = u;
        call.tests = k;
        SearchCall plain = call;
        plain.request.replicated = 1;
        plain.tests = k - u + 1;
        for (const std::optional<double> rho : {std::optional<double>(), std::optional<double>(0.3)}) {
          // Both calls take the same model, first independence and then rho 0.3.
          call.dependence.rho = plain.dependence.rho = rho;
          const SearchReply r = AnswerSearch(call);
          const SearchReply p = AnswerSearch(plain);
          SCOPED_TRACE("alpha " + std::to_string(alpha) + " k " + std::to_string(k) + " u " + std::to_string(u) +
                       (rho ? " rho" : ""));
          EXPECT_EQ(r.answer.params.nmbTest, k);
          EXPECT_EQ(r.answer.replicated, u);
          // A plain kOpt of 0 stays 0 and is not shifted.
          EXPECT_EQ(r.answer.rule.kOpt, p.answer.rule.kOpt + (p.answer.rule.kOpt == 0 ? 0 : u - 1));
          EXPECT_EQ(Bits(r.answer.rule.alphaOpt), Bits(p.answer.rule.alphaOpt));
          EXPECT_EQ(Bits(r.answer.rule.bestDiff), Bits(p.answer.rule.bestDiff));
          EXPECT_EQ(Bits(r.answer.level), Bits(p.answer.level));
          EXPECT_EQ(Bits(r.answer.alphaCritical), Bits(p.answer.alphaCritical));
          EXPECT_EQ(Bits(r.levelIndependent), Bits(p.levelIndependent));
        }
      }
    }
  }
}

// Under a correlation matrix the level is the largest over the choices of
// the sure effects: here the four 3 x 3 matrices left by each one test.
TEST(ReplicatedSearch, UnderAMatrixTakesTheLargestLevelOverTheSureEffects) {
  // A 4 x 4 matrix in row-major order with no two off-diagonals equal.
  const std::vector<double> r4 = {1, 0.6, 0.3, 0.1, 0.6, 1, 0.4, 0.2, 0.3, 0.4, 1, 0.5, 0.1, 0.2, 0.5, 1};
  CorrelationMatrix matrix;
  matrix.k = 4;
  matrix.values = r4;
  SearchCall call;
  call.tests = 4;
  call.request.replicated = 2;
  call.dependence.correlation = matrix;
  call.dependence.simulations = 4000;
  const SearchReply reply = AnswerSearch(call);
  ASSERT_GE(reply.answer.rule.kOpt, 2);
  ASSERT_TRUE(reply.answer.level);
  // The index of alphaOpt on the precision grid, used to read the simulated tails.
  const std::int64_t m = GridIndex(reply.answer.rule.alphaOpt, call.request.precision);
  double largest = 0;
  // Each choice of one sure test leaves the 3 x 3 matrix of the others. For example sure = 0
  // leaves 0.4, 0.2 and 0.5 off the diagonal.
  for (std::size_t sure = 0; sure < 4; ++sure) {
    std::vector<double> nulls;
    for (std::size_t r = 0; r < 4; ++r) {
      for (std::size_t c = 0; c < 4; ++c) {
        if (r != sure && c != sure) nulls.push_back(r4[r * 4 + c]);
      }
    }
    // The same 4000 draws and default seed as the reply, so the largest tail must match the
    // reply's level bit for bit.
    SimulatedGrid grid(PlanSimulation(nulls, 3, 1, 4000, DefaultSeed), call.request.precision, m, m, 1);
    largest = std::max(largest, grid.Tails(m, reply.answer.rule.alphaOpt)[static_cast<std::size_t>(reply.answer.rule.kOpt - 1)]);
  }
  EXPECT_EQ(Bits(*reply.answer.level), Bits(largest));
  EXPECT_LT(*reply.answer.level, call.request.alpha);
}

// Ten tests with u = 3 give the 8 rows of the plain 8-test rules, at kp = 3 to 10.
TEST(ReplicatedRules, RowsAreTheNullsRowsAndPowerIsOnAllTests) {
  RulesCall call;
  call.tests = 10;
  call.request.replicated = 3;
  // An effect of 2.0 on 6 of the 10 tests. The plain call drops it and so reports no power.
  call.request.effect = EffectRequest{2.0, std::nullopt, 6};
  RulesCall plain = call;
  plain.tests = 8;
  plain.request.replicated = 1;
  plain.request.effect.reset();
  for (const std::optional<double> rho : {std::optional<double>(), std::optional<double>(0.2)}) {
    call.dependence.rho = plain.dependence.rho = rho;
    const RulesReply r = AnswerRules(call);
    const RulesReply p = AnswerRules(plain);
    ASSERT_EQ(r.answer.rows.size(), 8u);
    ASSERT_TRUE(r.answer.power);
    for (std::size_t i = 0; i < r.answer.rows.size(); ++i) {
      const RuleRow& row = r.answer.rows[i];
      EXPECT_EQ(row.kp, static_cast<std::int32_t>(i) + 3);
      EXPECT_EQ(row.rule.kOpt, row.kp);
      EXPECT_EQ(Bits(row.rule.alphaOpt), Bits(p.answer.rows[i].rule.alphaOpt));
      EXPECT_EQ(Bits(row.level), Bits(p.answer.rows[i].level));
      EXPECT_EQ(Bits(row.alphaCritical), Bits(p.answer.rows[i].alphaCritical));
      // Power is checked only under independence, where RulePower gives it directly.
      if (!rho) {
        // The power of declaring replication: the shifted rule on all ten
        // tests, six of them with the effect.
        EXPECT_EQ(Bits(r.answer.power->power[i]), Bits(RulePower({10, 6, 2.0}, row.kp, row.rule.alphaOpt)));
      }
    }
  }
}

// Without a method, pcP is the rule's Wilkinson p-value and is compared with the rule's level. A
// named method's pcP is compared with alpha itself.
TEST(ReplicatedApply, PcPDecidesByItsMethod) {
  ApplyRequest request;
  request.replicated = 3;
  const ApplyReply byRule = AnswerApply(request, {}, Ten);
  ASSERT_TRUE(byRule.pcP);
  EXPECT_EQ(Bits(*byRule.pcP), Bits(byRule.decision.wilkinsonP));
  EXPECT_EQ(byRule.decision.reject, *byRule.pcP <= byRule.decision.level);
  for (const PcMethod method : {PcMethod::Bonferroni, PcMethod::Simes, PcMethod::Fisher, PcMethod::Stouffer,
                                PcMethod::HolmMin}) {
    request.pcMethod = method;
    const ApplyReply r = AnswerApply(request, {}, Ten);
    ASSERT_TRUE(r.pcP);
    // Each method's pcP must equal PartialConjunctionP on the same ten p-values with u = 3.
    EXPECT_EQ(Bits(*r.pcP), Bits(PartialConjunctionP(method, Ten, 3))) << PcMethodName(method);
    EXPECT_EQ(r.decision.reject, *r.pcP <= request.alpha) << PcMethodName(method);
    // The rule's own figures stay the rule's.
    EXPECT_EQ(r.decision.rule.kOpt, byRule.decision.rule.kOpt);
  }
  // u = 1 without a method is the plain answer, with no pcP.
  EXPECT_FALSE(AnswerApply({}, {}, Ten).pcP);
}

// The profile gives one point per u from 1 to 10. The bound is the last u at which the running
// maximum of pcP stays within alpha.
TEST(ReplicationProfile, EachURuleAndTheConfidenceBound) {
  ApplyRequest request;
  request.profile = true;
  const ApplyReply r = AnswerApply(request, {}, Ten);
  ASSERT_TRUE(r.profile);
  const ReplicationProfile& profile = *r.profile;
  ASSERT_EQ(profile.points.size(), 10u);
  double largest = 0;
  std::int32_t bound = 0;
  for (const ProfilePoint& point : profile.points) {
    ApplyRequest one;
    one.replicated = point.u;
    // Each point's pcP is the Wilkinson p-value of applying that u alone.
    EXPECT_EQ(Bits(point.pcP), Bits(AnswerApply(one, {}, Ten).decision.wilkinsonP)) << point.u;
    largest = std::max(largest, point.pcP);
    EXPECT_EQ(Bits(point.pcPMonotone), Bits(largest));
    if (largest <= request.alpha) bound = point.u;
  }
  EXPECT_EQ(profile.replicatedAtLeast, bound);
  EXPECT_EQ(profile.replicatedAtLeast, 2);  // pcP 0.0064, 0.0253, then 0.0563 > 0.05

  // Simes at u: n / i p_(u-1+i); the bound counts the u up to the first
  // pcP above alpha.
  request.pcMethod = PcMethod::Simes;
  // Simes gives 0.01, 0.0135 and 0.024 for u = 1 to 3, then 7 x 0.01 = 0.07 at u = 4, so the bound
  // is 3.
  const ApplyReply simes = AnswerApply(request, {}, Ten);
  EXPECT_EQ(simes.profile->replicatedAtLeast, 3);
  // With k' fixed at K each u has the rule "at least K", for u = 1 .. K.
  request.pcMethod.reset();
  request.kFixed = 4;
  // With kFixed 4 the profile stops at u = 4.
  EXPECT_EQ(AnswerApply(request, {}, Ten).profile->points.size(), 4u);
}

TEST(ReplicatedRows, EachRowAsAppliedAlone) {
  ApplyRequest request;
  request.replicated = 3;
  request.pcMethod = PcMethod::Simes;
  const std::vector<PValueRow> rows = {
      {1, std::nullopt, Ten}, {2, std::nullopt, {0.01, 0.02}}, {3, std::nullopt, {0.2, 0.01, 0.03, 0.04}}};
  std::vector<RowOutcome> out;
  // With u = 3, the two-p-value row gets only a note and no pcP.
  RowApplier(request, 2).Decide(rows, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].note, "fewer than 3 p-values");
  EXPECT_FALSE(out[1].pcP);
  for (const std::size_t i : {0u, 2u}) {
    // The other rows must match AnswerApply of their own p-values.
    const ApplyReply alone = AnswerApply(request, {}, rows[i].pValues);
    ASSERT_TRUE(out[i].decision && out[i].pcP);
    EXPECT_EQ(Bits(*out[i].pcP), Bits(*alone.pcP));
    EXPECT_EQ(out[i].decision->reject, alone.decision.reject);
    EXPECT_EQ(Bits(out[i].decision->wilkinsonP), Bits(alone.decision.wilkinsonP));
  }
}

TEST(ReplicatedUsageErrors, NamedClearly) {
  // Returns a thunk that runs Search with the given k, u and fixed k'.
  const auto search = [](std::int32_t k, std::int32_t u, std::int32_t kFixed) {
    return [=] {
      SearchRequest request;
      request.tests = k;
      request.replicated = u;
      request.kFixed = kFixed;
      Search(request);
    };
  };
  ExpectError<UsageError>(search(10, 0, 0), "the replication count must lie between 1 and the number of tests (10), got 0");
  ExpectError<UsageError>(search(10, 11, 0), "the replication count must lie between 1 and the number of tests (10), got 11");
  // A fixed k' of 2 lies below u = 3.
  ExpectError<UsageError>(search(10, 3, 2),
                          "the fixed k' must be 0 or lie between the replication count (3) and the number of tests (10), got 2");
  ApplyRequest request;
  request.replicated = 4;
  // Four replications against only three p-values.
  ExpectError<UsageError>([&] { AnswerApply(request, {}, std::vector<double>{0.1, 0.2, 0.3}); },
                          "the replication count must lie between 1 and the number of tests (3), got 4");
  request.profile = true;
  // The profile sets every u itself, so a replication count beside it is refused.
  ExpectError<UsageError>([&] { AnswerApply(request, {}, Ten); },
                          "the replication profile gives every replication count at once; give it without one");
  ApplyRequest underMeff;
  underMeff.replicated = 2;
  underMeff.pcMethod = PcMethod::Simes;
  DependenceRequest meff;
  meff.meff = 5;
  // An effective number refuses a replication count under Simes, and with the rule method it
  // refuses because it has no rule p-value.
  ExpectError<UsageError>([&] { AnswerApply(underMeff, meff, Ten); },
                          "the replication count does not apply under an effective number of tests");
  underMeff.pcMethod = PcMethod::Rule;
  ExpectError<UsageError>([&] { AnswerApply(underMeff, meff, Ten); },
                          "the partial-conjunction method cannot be the rule's own p-value under an effective number "
                          "of tests, which has none; name another method");
  // 15 tests, 4 sure effects: C(15, 4) = 1365 choices, each its own run of draws.
  SearchCall call;
  call.tests = 15;
  // With u = 5, 4 of the 15 tests are sure effects: C(15, 4) = 1365 choices, above the limit of
  // 1000.
  call.request.replicated = 5;
  CorrelationMatrix matrix;
  matrix.k = 15;
  matrix.values.assign(225, 0.1);
  // Index i x 16 is the diagonal entry (i, i) of a 15-wide row-major matrix.
  for (int i = 0; i < 15; ++i) matrix.values[static_cast<std::size_t>(i) * 16] = 1;
  // One differing pair keeps the matrix from being all-equal, so it is not taken as an
  // equicorrelation and the sure-effect choices are counted.
  matrix.values[1] = matrix.values[15] = 0.2;
  call.dependence.correlation = matrix;
  ExpectError<UsageError>([&] { AnswerSearch(call); },
                          "the replication count under a correlation matrix takes the largest level over the choices "
                          "of the 4 sure effects among the 15 tests, at most 1000; there are 1365");
}

}  // namespace
}  // namespace parvolane::api
