// P-values given on a log scale through the library: powers of ten decide
// and report exactly as the same p-values given plainly, with -log10 of each
// figure beside it; p-values far below binary64's range keep their figures
// (checked against closed forms evaluated independently in long double);
// a table's rows give the one set's figures, under independence and under
// an equicorrelation.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "api/log_figures.h"
#include "api/parvolane.h"
#include "api/replies.h"
#include "api/rows.h"
#include "tests/expect_error.h"

namespace parvolane::api {
namespace {

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }
std::uint64_t Bits(const std::optional<double>& v) { return v ? Bits(*v) : ~0ull; }

// -log10 agrees with the figure to this, relative (or absolute near 0).
constexpr double Tolerance = 1e-10;

void ExpectNear(const std::optional<double>& got, long double expected, const std::string& what) {
  ASSERT_TRUE(got.has_value()) << what;
  EXPECT_LE(std::fabs(*got - expected), Tolerance * std::max(1.0L, std::fabs(expected)))
      << what << ": got " << *got << ", expected " << static_cast<double>(expected);
}

std::optional<double> Log10Of(const std::optional<double>& x) {
  if (!x) return std::nullopt;
  return -std::log10(*x);
}

ApplyRequest Request(std::int32_t u, std::optional<PcMethod> method, PValueScale scale) {
  ApplyRequest request;
  request.replicated = u;
  request.pcMethod = method;
  request.logP = scale;
  return request;
}

// 10^-x for a whole x is the binary64 nearest 1e-x, the value "1e-x" reads as.
TEST(LogP, PowersOfTenDecideAsTheirPValues) {
  const std::vector<double> x = {4, 3, 2, 2, 1, 1, 0, 5, 3};
  std::vector<double> p;
  for (const double xi : x) p.push_back(std::stod("1e-" + std::to_string(static_cast<int>(xi))));
  struct Case {
    std::int32_t u;
    std::optional<PcMethod> method;
  } const cases[] = {{1, std::nullopt}, {1, PcMethod::Simes}, {3, std::nullopt}, {3, PcMethod::Fisher},
                     {2, PcMethod::Stouffer}, {4, PcMethod::HolmMin}, {2, PcMethod::Bonferroni}};
  for (const Case& c : cases) {
    SCOPED_TRACE("u = " + std::to_string(c.u));
    const ApplyReply plain = AnswerApply(Request(c.u, c.method, PValueScale::P), {}, p);
    const ApplyReply logged = AnswerApply(Request(c.u, c.method, PValueScale::NegLog10), {}, x);
    EXPECT_EQ(logged.decision.rule.kOpt, plain.decision.rule.kOpt);
    EXPECT_EQ(Bits(logged.decision.rule.alphaOpt), Bits(plain.decision.rule.alphaOpt));
    EXPECT_EQ(logged.decision.significant, plain.decision.significant);
    EXPECT_EQ(logged.decision.reject, plain.decision.reject);
    EXPECT_EQ(Bits(logged.wilkinsonP), Bits(plain.wilkinsonP));
    EXPECT_EQ(Bits(logged.decision.voteP), Bits(plain.decision.voteP));
    EXPECT_EQ(Bits(logged.pcP), Bits(plain.pcP));
    EXPECT_FALSE(plain.log10.has_value()) << "plain runs are unchanged";
    ASSERT_TRUE(logged.log10.has_value());
    ExpectNear(logged.log10->wilkinsonP, *Log10Of(plain.wilkinsonP), "wilkinsonPLog10");
    ExpectNear(logged.log10->voteP, *Log10Of(plain.decision.voteP), "votePLog10");
    if (plain.pcP) ExpectNear(logged.log10->pcP, *Log10Of(plain.pcP), "pcPLog10");

    // ln p decides alike, on the p-values the logs round to.
    std::vector<double> ln;
    for (const double pi : p) ln.push_back(std::log(pi));
    const ApplyReply natural = AnswerApply(Request(c.u, c.method, PValueScale::Ln), {}, ln);
    EXPECT_EQ(natural.decision.reject, plain.decision.reject);
    ExpectNear(natural.log10->wilkinsonP, *Log10Of(plain.wilkinsonP), "wilkinsonPLog10 from ln p");
  }
  // The profile's points carry their -log10, the monotone one the smallest so far.
  ApplyRequest profile = Request(1, PcMethod::Simes, PValueScale::NegLog10);
  profile.profile = true;
  const ApplyReply reply = AnswerApply(profile, {}, x);
  double smallest = std::numeric_limits<double>::infinity();
  for (const ProfilePoint& point : reply.profile->points) {
    ExpectNear(point.pcPLog10, -std::log10(point.pcP), "profile pcPLog10");
    smallest = std::min(smallest, *point.pcPLog10);
    EXPECT_EQ(Bits(point.pcPMonotoneLog10), Bits(smallest));
  }
}

// Closed forms, in long double from the logs given: I_p(k, 1) = p^k, the
// Bonferroni and Holm-min products, Fisher's tail for 2 p-values
// e^-y (1 + y) with y = -ln(p1 p2), and a vote p-value alpha'^k when all k
// are significant.
TEST(LogP, PValuesBelowBinary64KeepTheirFigures) {
  const long double ln10 = std::numbers::ln10_v<long double>;
  {
    const ApplyReply r = AnswerApply(Request(1, std::nullopt, PValueScale::NegLog10), {}, std::vector{400.0, 350.0});
    ASSERT_EQ(r.decision.rule.kOpt, 2);
    EXPECT_TRUE(r.decision.reject);
    EXPECT_EQ(*r.wilkinsonP, 0.0);
    ExpectNear(r.log10->wilkinsonP, 700, "p_(2)^2");
  }
  {
    // u = 2 of 3: the rule for the 2 nulls at the shifted k' = 2, I_p(2, 1) = p_(3)^2.
    const std::vector<double> x = {3796, 400, 200};
    const ApplyReply rule = AnswerApply(Request(2, std::nullopt, PValueScale::NegLog10), {}, x);
    ASSERT_EQ(rule.decision.rule.kOpt, 3);
    ExpectNear(rule.log10->wilkinsonP, 400, "shifted p_(3)^2");
    ExpectNear(rule.log10->pcP, 400, "the rule's pcP");
    const long double log2 = std::log10(2.0L);
    ExpectNear(AnswerApply(Request(2, PcMethod::Bonferroni, PValueScale::NegLog10), {}, x).log10->pcP, 400 - log2,
               "2 p_(2)");
    ExpectNear(AnswerApply(Request(2, PcMethod::HolmMin, PValueScale::NegLog10), {}, x).log10->pcP, 400 - log2,
               "max(3 p_(1), 2 p_(2))");
    ExpectNear(AnswerApply(Request(2, PcMethod::Simes, PValueScale::NegLog10), {}, x).log10->pcP, 400 - log2,
               "min(2 p_(2), p_(3))");
    const long double y = 600 * ln10;
    ExpectNear(AnswerApply(Request(2, PcMethod::Fisher, PValueScale::NegLog10), {}, x).log10->pcP,
               (y - std::log1p(y)) / ln10, "Fisher, 2 p-values");
    // The same through ln p, to the rounding of -x ln 10.
    std::vector<double> ln;
    for (const double xi : x) ln.push_back(static_cast<double>(-xi * ln10));
    ExpectNear(AnswerApply(Request(2, PcMethod::Bonferroni, PValueScale::Ln), {}, ln).log10->pcP, 400 - log2,
               "2 p_(2) from ln p");
  }
  {
    // 1000 significant p-values: the vote p-value alpha'^1000 underflows.
    const std::vector<double> x(1000, 6.0);
    const ApplyReply r = AnswerApply(Request(1, std::nullopt, PValueScale::NegLog10), {}, x);
    ASSERT_EQ(r.decision.significant, 1000);
    EXPECT_LT(r.decision.voteP, std::numeric_limits<double>::min());
    ExpectNear(r.log10->voteP, -1000 * std::log10(static_cast<long double>(r.decision.rule.alphaOpt)),
               "alpha'^1000");
  }
  // An exact 0 (Inf as -log10 p) among Fisher's p-values makes it 0, whose
  // -log10 is none.
  const double inf = std::numeric_limits<double>::infinity();
  const ApplyReply zero =
      AnswerApply(Request(2, PcMethod::Fisher, PValueScale::NegLog10), {}, std::vector{inf, inf, 2.0});
  EXPECT_EQ(*zero.pcP, 0.0);
  EXPECT_FALSE(zero.log10->pcP.has_value());
}

// A table's rows carry the one set's figures, bit for bit, on both appliers.
TEST(LogP, RowsCarryTheOneSetFigures) {
  const std::vector<std::vector<double>> sets = {{3796, 400, 2.5, 0.3}, {0.3, 0.1}, {5, 4, 320}, {1, 2, 3, 4, 5}};
  for (const std::optional<double> rho : {std::optional<double>(), std::optional<double>(0.2)}) {
    SCOPED_TRACE(rho ? "rho 0.2" : "independence");
    ApplyRequest request = Request(2, PcMethod::Stouffer, PValueScale::NegLog10);
    std::optional<DependenceRequest> model;
    if (rho) {
      model.emplace();
      model->rho = rho;
    }
    TableApplier applier(request, model, 2);
    std::vector<PValueRow> rows;
    for (std::size_t i = 0; i < sets.size(); ++i) rows.push_back(PValueRow{i + 2, std::nullopt, sets[i]});
    applier.Decide(rows);
    for (std::size_t i = 0; i < sets.size(); ++i) {
      SCOPED_TRACE(i);
      const ApplyReply one = AnswerApply(request, model.value_or(DependenceRequest{}), sets[i]);
      const RowOutcome& row = applier.outcome(i);
      ASSERT_TRUE(row.log10.has_value());
      EXPECT_EQ(Bits(row.log10->wilkinsonP), Bits(one.log10->wilkinsonP));
      EXPECT_EQ(Bits(row.log10->voteP), Bits(one.log10->voteP));
      EXPECT_EQ(Bits(row.log10->pcP), Bits(one.log10->pcP));
      EXPECT_EQ(row.decision->reject, one.decision.reject);
    }
  }
}

TEST(LogP, ScaleNames) {
  EXPECT_EQ(LogScaleNamed("log10"), PValueScale::NegLog10);
  EXPECT_EQ(LogScaleNamed("ln"), PValueScale::Ln);
  ExpectError<UsageError>([] { LogScaleNamed("log2"); },
                          "the log scale of the p-values must be log10 (-log10 p) or ln (ln p), got 'log2'");
}

}  // namespace
}  // namespace parvolane::api
