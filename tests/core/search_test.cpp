#include "core/search.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>

#include "core/charconv.h"
#include "tests/core/reference_search.h"
#include "tests/expect_error.h"

namespace parvolane {
namespace {

std::uint64_t Bits(double v) { return portable::BitCast<std::uint64_t>(v); }

struct Expected {
  std::int32_t kOpt;
  std::uint64_t alphaOpt;
  std::uint64_t bestDiff;
};

// Expected bits come from an exact rational model of the same steps (every
// ext() and dbl() rounding done on fractions), not from this code.
struct Case {
  const char* name;
  SearchParams params;
  Expected expected;
};

const Case kSearchCases[] = {
    // 4999 grid points; index 254 already overshoots.
    {"DefaultsFixKPrimeOne", {0.05, 2, 1, 0, 0.0001}, {1, 0x3f99e83e425aee63, 0x3f0504c9e942a400}},
    // k' = 2 is visited first and no point of k' = 1 comes as close.
    {"BothScanned", {0.05, 2, 0, 0, 0.0001}, {2, 0x3fcc9eecbfb15b58, 0x3ec98059ac998000}},
    {"BothScannedFiveTests", {0.05, 5, 0, 0, 0.001}, {3, 0x3fc83126e978d4fe, 0x3f279e0286d7b900}},
    // k' = 1 overshoots at alpha' 0.05; k' = 2 leaves 0.0475.
    {"FixedAlphaOnGrid", {0.05, 2, 0, 0.05, 0.0001}, {2, 0x3fa999999999999a, 0x3fa851eb851eb852}},
    // ext(0.03 / 0.01) lies just below 3: index 2, alpha' 0.02.
    {"FixedAlphaSnapsDown", {0.05, 2, 0, 0.03, 0.01}, {1, 0x3f947ae147ae147b, 0x3f854c985f06f698}},
    // Index 0: every gap equals alpha, the last visit (k' = 1) wins the tie.
    {"FixedAlphaBelowOneStepTiesToLastVisit", {0.05, 2, 0, 0.00005, 0.0001}, {1, 0, Bits(0.05)}},
    // Empty sums everywhere: the last grid point wins every tie.
    {"KPrimeAboveKTakesLastGridPoint", {0.05, 2, 3, 0, 0.0001}, {3, Bits(0.4999), Bits(0.05)}},
    // P = 0.0025000000000000005 lies above the binary64 of 0.0025.
    {"LevelAboveAlphaIsNoCandidate", {0.0025, 2, 2, 0.05, 0.0001}, {0, 0, Bits(1.0)}},
    {"AlphaZeroFindsNothing", {0, 2, 0, 0, 0.0001}, {0, 0, Bits(1.0)}},
    {"AlphaNegativeFindsNothing", {-0.5, 2, 0, 0, 0.0001}, {0, 0, Bits(1.0)}},
    {"StepAboveHalfGivesEmptyGrid", {0.05, 2, 0, 0, 0.6}, {0, 0, Bits(1.0)}},
    {"StepHalfGivesOnePointAboveAlpha", {0.05, 2, 1, 0, 0.5}, {0, 0, Bits(1.0)}},
    {"NegativeStepGivesEmptyGrid", {0.05, 2, 0, 0, -0.0001}, {0, 0, Bits(1.0)}},
    // 0.5 / 2^-33 = 2^32, whose low 32 bits are 0.
    {"QuotientTwoTo32WrapsToEmptyGrid", {0.05, 2, 0, 0, 0x1p-33}, {0, 0, Bits(1.0)}},
    // Inside the 64-bit range, with negative low 32 bits.
    {"QuotientWithNegativeLow32BitsIsEmpty", {0.05, 2, 0, 0, 6e-20}, {0, 0, Bits(1.0)}},
    {"NoTestsScansNothing", {0.05, 0, 0, 0, 0.0001}, {0, 0, Bits(1.0)}},
    {"NegativeTestCountScansNothing", {0.05, -3, 0, 0, 0.0001}, {0, 0, Bits(1.0)}},
    // k = 1029 still computes: P is near 1 and above alpha.
    {"LargestComputableK", {0.05, 1029, 1, 0.5, 0.0001}, {0, 0, Bits(1.0)}},
};

class SearchOptimumCases : public testing::TestWithParam<Case> {};

TEST_P(SearchOptimumCases, MatchesExactModelBits) {
  const Case& c = GetParam();
  const SearchResult r = SearchOptimum(c.params);
  EXPECT_EQ(r.kOpt, c.expected.kOpt);
  EXPECT_EQ(Bits(r.alphaOpt), c.expected.alphaOpt);
  EXPECT_EQ(Bits(r.bestDiff), c.expected.bestDiff);
}

INSTANTIATE_TEST_SUITE_P(Search, SearchOptimumCases, testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  SearchParams params;
  ArithmeticKind kind;
};

const ErrorCase kErrorCases[] = {
    {"StepZero", {0.05, 2, 1, 0, 0.0}, ArithmeticKind::DivisionByZero},
    {"StepNegativeZero", {0.05, 2, 1, 0, -0.0}, ArithmeticKind::DivisionByZero},
    {"StepZeroWithFixedAlpha", {0.05, 2, 0, 0.05, 0.0}, ArithmeticKind::DivisionByZero},
    {"QuotientBeyond64Bits", {0.05, 2, 0, 0, 5e-20}, ArithmeticKind::InvalidOperation},
    {"QuotientExactlyTwoTo63", {0.05, 2, 0, 0, 0x1p-64}, ArithmeticKind::InvalidOperation},
    // A negative step between -2^-64 and 0 overflows the range downward.
    {"TinyNegativeStep", {0.05, 2, 0, 0, -1e-20}, ArithmeticKind::InvalidOperation},
    // The coefficient of the term i = k passes C(1030, 500) > DBL_MAX.
    {"KOf1030Overflows", {0.05, 1030, 1, 0, 0.0001}, ArithmeticKind::Overflow},
    {"KOf1030WithLastKPrime", {0.05, 1030, 1030, 0.5, 0.0001}, ArithmeticKind::Overflow},
    // alpha' = 0 with a negative exponent: ext(1 / 0).
    {"NegativeKPrimeAtAlphaZero", {0.05, 2, -1, 0.00005, 0.0001}, ArithmeticKind::DivisionByZero},
    // 0.0001^-5000 underflows to 0 before the reciprocal is taken.
    {"NegativeKPrimeUnderflowedPower", {0.05, 2, -5000, 0.0001, 0.0001}, ArithmeticKind::DivisionByZero},
    // alpha' = m * precis beyond the binary64 range.
    {"GridPointBeyondDoubleRange", {0.05, 2, 1, 1e300, 1e300}, ArithmeticKind::Overflow},
};

class SearchOptimumErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(SearchOptimumErrors, RaiseTheArithmeticError) {
  const ErrorCase& c = GetParam();
  const std::string message = ArithmeticError(c.kind).what();
  const auto e = ExpectError<ArithmeticError>([&] { SearchOptimum(c.params); }, message);
  if (e) {
    EXPECT_EQ(e->kind(), c.kind);
  }
  const auto reference = ExpectError<ArithmeticError>([&] { reference::Search(c.params); }, message);
  if (reference) {
    EXPECT_EQ(reference->kind(), c.kind);
  }
}

INSTANTIATE_TEST_SUITE_P(Search, SearchOptimumErrors, testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SearchOptimum, ReferenceAgreesOnTheExactModelCases) {
  for (const Case& c : kSearchCases) {
    if (c.params.nmbTest > 100) continue;  // the literal reference is slow there
    const SearchResult r = reference::Search(c.params);
    EXPECT_EQ(r.kOpt, c.expected.kOpt) << c.name;
    EXPECT_EQ(Bits(r.alphaOpt), c.expected.alphaOpt) << c.name;
    EXPECT_EQ(Bits(r.bestDiff), c.expected.bestDiff) << c.name;
  }
}

TEST(SearchOptimum, LeavesTheX87ControlWordAsItWas) {
#if defined(__x86_64__) || defined(__i386__)
  std::uint16_t before = 0;
  std::uint16_t after = 0;
  __asm__ volatile("fnstcw %0" : "=m"(before));
  EXPECT_THROW(SearchOptimum({0.05, 2, 1, 0, 0.0}), ArithmeticError);
  SearchOptimum({0.05, 2, 1, 0, 0.01});
  __asm__ volatile("fnstcw %0" : "=m"(after));
  EXPECT_EQ(before, after);
#else
  GTEST_SKIP() << "no x87 unit on this target";
#endif
}

TEST(ExtendedPower, RoundsInTheDefinedOrder) {
  // 3^41 needs 66 bits; lowest bit first gives 3 * (3^8 * 3^32) with two
  // roundings, which differs from the correctly rounded 3^41.
  const Extended viaSquares = [] {
    Extended x2 = 9, x4 = x2 * x2, x8 = x4 * x4, x16 = x8 * x8, x32 = x16 * x16;
    Extended r = 3 * x8;
    return r * x32;
  }();
  EXPECT_EQ(ExtendedPower(3, 41), viaSquares);
  EXPECT_EQ(ExtendedPower(2, 10), 1024);
  EXPECT_EQ(ExtendedPower(0, 0), 1);
  EXPECT_EQ(ExtendedPower(0, 3), 0);
  EXPECT_EQ(ExtendedPower(-0.0, 3), 0);
  EXPECT_EQ(ExtendedPower(2, -2), 0.25);
  // The most negative exponent has no positive 32-bit counterpart.
  using differential::Bits;
  using differential::Hex;
  EXPECT_EQ(Hex(Bits(ExtendedPower(1 - ExtPow2(-50), -2147483647 - 1))),
            Hex(Bits(reference::Power(1 - reference::ReferenceExtended(0x1p-50), -2147483647 - 1))));
  EXPECT_THROW(ExtendedPower(0.5, -2147483647 - 1), ArithmeticError);  // 0.5^(2^31) underflows to 0
  EXPECT_THROW(ExtendedPower(0, -1), ArithmeticError);
  EXPECT_THROW(ExtendedPower(ExtPow2(9966), 2), ArithmeticError);
}

TEST(BinomialTail, CoefficientRecurrenceRoundsFrom57Tests) {
  // At alpha' = 1 the last term is the coefficient alone.
  EXPECT_EQ(Bits(BinomialTail(56, 56, 1.0)), Bits(1.0));
  EXPECT_EQ(Bits(BinomialTail(200, 200, 1.0)), 0x3ff0000000000004u);  // 1.0000000000000009
  EXPECT_EQ(Bits(BinomialTail(2, 1, 0.5)), Bits(0.75));
  EXPECT_EQ(Bits(BinomialTail(2, 3, 0.5)), Bits(0.0));
  EXPECT_EQ(Bits(BinomialTail(2, 2, 0.05)), 0x3f647ae147ae147cu);  // 0.0025000000000000005
}

}  // namespace
}  // namespace parvolane
