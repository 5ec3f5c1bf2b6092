// The fast search against the literal steps: the tables it reuses, the tail
// it cuts short, and whole searches, bit for bit and error for error.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/charconv.h"
#include "core/search.h"
#include "core/search_tables.h"
#include "tests/core/reference_search.h"

namespace parvolane {
namespace {

std::uint64_t Bits(double v) { return portable::BitCast<std::uint64_t>(v); }

// The 80 bits of an extended value (sign, exponent, significand).
std::string ExtBits(Extended v) {
  unsigned char bytes[10];
  std::memcpy(bytes, &v, sizeof bytes);
  std::ostringstream out;
  out << std::hex;
  for (int i = 9; i >= 0; --i) out << static_cast<int>(bytes[i]) << (i > 0 ? "." : "");
  return out.str();
}

// What one call produced: the value, or the kind of the error it raised.
template <typename T>
struct Outcome {
  std::optional<T> value;
  std::optional<ArithmeticKind> error;
};

template <typename F>
auto Capture(F&& f) -> Outcome<decltype(f())> {
  Outcome<decltype(f())> o;
  try {
    o.value = f();
  } catch (const ArithmeticError& e) {
    o.error = e.kind();
  }
  return o;
}

std::string Describe(const SearchParams& p) {
  std::ostringstream out;
  out.precision(17);
  out << "{alpha " << p.alpha << ", k " << p.nmbTest << ", kfix " << p.kfix << ", a1fix " << p.a1fix << ", precis "
      << p.precis << "}";
  return out.str();
}

enum class Oracle { Reference, LiteralTail };

void ExpectSameSearch(const SearchParams& params, Oracle oracle = Oracle::Reference) {
  const auto fast = Capture([&] { return SearchOptimum(params); });
  const auto literal =
      Capture([&] { return oracle == Oracle::Reference ? reference::Search(params) : reference::LiteralSteps(params); });
  ASSERT_EQ(fast.error, literal.error) << Describe(params);
  if (literal.error) return;
  EXPECT_EQ(fast.value->kOpt, literal.value->kOpt) << Describe(params);
  EXPECT_EQ(Bits(fast.value->alphaOpt), Bits(literal.value->alphaOpt)) << Describe(params);
  EXPECT_EQ(Bits(fast.value->bestDiff), Bits(literal.value->bestDiff)) << Describe(params);
}

// ---------------------------------------------------------------------------
// The tables.

TEST(PowerTable, EqualsExtendedPowerForEveryExponentAndError) {
  const Extended bases[] = {
      0.0, -0.0, 1.0, -1.0, 0.5, 0.0001, 0.9999, 1 - ExtPow2(-60), 1 + ExtPow2(-40), 3.0, -1.5,
      1e-300,           // its squares underflow extended from the fourth on
      ExtPow2(3322),    // its fourth square overflows extended; the lower exponents do not
      ExtPow2(9966),    // its first square already overflows
      ExtPow2(-16000),
  };
  std::vector<std::int32_t> exponents;
  for (std::int32_t n = -1100; n <= 1100; ++n) exponents.push_back(n);
  for (std::int32_t n : {4095, 4096, 4097, 65535, 65536, 65537, -65536, -65537, 1 << 20, -(1 << 20)}) {
    exponents.push_back(n);
  }
  for (const Extended base : bases) {
    detail::PowerTable table;
    table.Reset(base);
    for (const std::int32_t n : exponents) {
      const auto fromTable = Capture([&] { return table.Power(n); });
      const auto literal = Capture([&] { return ExtendedPower(base, n); });
      ASSERT_EQ(fromTable.error, literal.error) << ExtBits(base) << " ^ " << n;
      if (literal.value) {
        ASSERT_EQ(ExtBits(*fromTable.value), ExtBits(*literal.value)) << ExtBits(base) << " ^ " << n;
      }
    }
  }
}

// The chain as each term rebuilds it, from 1.
std::optional<double> LiteralCoefficient(std::int32_t k, std::int32_t i) {
  double coef = 1;
  for (std::int64_t j = 1; j <= i; ++j) {
    const double next = static_cast<double>(static_cast<long double>(k - j + 1) * coef / static_cast<long double>(j));
    if (std::isinf(next)) return std::nullopt;
    coef = next;
  }
  return coef;
}

TEST(CoefficientTable, EqualsTheChainOfEveryTermUpToItsOverflow) {
  for (const std::int32_t k : {1, 2, 56, 57, 200, 1029, 1030, 1100, 100000}) {
    const detail::CoefficientTable table(k);
    for (std::int32_t i = 0; i <= std::min(k, 1100); ++i) {
      const std::optional<double> literal = LiteralCoefficient(k, i);
      const auto fromTable = Capture([&] { return table.ForTerm(i); });
      ASSERT_EQ(literal.has_value(), fromTable.value.has_value()) << "k " << k << " i " << i;
      if (literal) {
        ASSERT_EQ(Bits(*fromTable.value), Bits(*literal)) << "k " << k << " i " << i;
      } else {
        ASSERT_EQ(fromTable.error, ArithmeticKind::Overflow);
      }
    }
  }
}

TEST(CoefficientTable, OverflowStartsAt1030Tests) {
  EXPECT_EQ(detail::CoefficientTable(detail::LargestChainTests).OverflowStep(), detail::LargestChainTests + 1);
  // C(1030, 500) is the first coefficient beyond the binary64 range.
  EXPECT_EQ(detail::CoefficientTable(1030).OverflowStep(), 500);
  EXPECT_TRUE(LiteralCoefficient(1030, 499).has_value());
  EXPECT_FALSE(LiteralCoefficient(1030, 500).has_value());
}

// The tail that stops early against the literal one, over all k' for small
// k and sampled (k, k') up to 1029, at grid-like and random alpha'.
TEST(FastTail, EqualsTheLiteralTail) {
  FpEnvironmentGuard guard;
  std::mt19937_64 random(20240603);
  auto check = [](std::int32_t k, std::int32_t kp, double alphap, detail::FastTail& tail) {
    Extended first = 0;
    const double fast = tail.Evaluate(kp, alphap, &first);
    const double literal = BinomialTail(k, kp, alphap);
    ASSERT_EQ(Bits(fast), Bits(literal)) << "k " << k << " k' " << kp << " alpha' " << alphap;
    if (k <= 40) {
      std::feclearexcept(FE_ALL_EXCEPT);  // the reference reads the sticky flags
      ASSERT_EQ(Bits(literal), Bits(reference::Tail(k, kp, alphap)));
    }
  };
  for (std::int32_t k = 1; k <= 40; ++k) {
    const detail::CoefficientTable coef(k);
    detail::FastTail tail(coef, k);
    for (std::int32_t kp = 1; kp <= k; ++kp) {
      for (const double a : {1e-19, 1e-6, 0.0001, 0.0253, 0.1, 0.3333, 0.4999, 0.5, 0.75, 0.999999}) {
        check(k, kp, a, tail);
      }
    }
  }
  for (int n = 0; n < 300; ++n) {
    const auto k = static_cast<std::int32_t>(41 + random() % (detail::LargestChainTests - 40));
    const auto kp = static_cast<std::int32_t>(1 + random() % static_cast<std::uint64_t>(k));
    // Mostly near the level's crossing of common alphas, where the sum is cut.
    const double centre = static_cast<double>(kp) / k;
    const double a = std::ldexp(static_cast<double>(random() >> 11), -53) * std::min(1.0, 1.6 * centre);
    if (!(a > 0 && a < 1)) continue;
    const detail::CoefficientTable coef(k);
    detail::FastTail tail(coef, k);
    check(k, kp, a, tail);
  }
}

// ---------------------------------------------------------------------------
// Whole searches.

// A broad random table: both scanned, k' fixed inside, above and below the
// range, alpha' fixed inside and outside [0, 1], odd steps, alpha near 0, near
// 1 and at or below 0. Each draw keeps the literal reference within a few
// milliseconds.
TEST(SearchOptimumFast, MatchesTheLiteralStepsOnARandomTable) {
  std::mt19937_64 random(0x9a2b01f5);
  auto unit = [&] { return std::ldexp(static_cast<double>(random() >> 11), -53); };
  auto pick = [&](std::initializer_list<double> values) { return *(values.begin() + random() % values.size()); };
  int done = 0;
  while (done < 300) {
    SearchParams p;
    const auto shape = random() % 100;
    p.nmbTest = static_cast<std::int32_t>(random() % 61);
    if (shape < 3) p.nmbTest = -static_cast<std::int32_t>(random() % 4);
    // k': scanned, fixed inside, above k, negative.
    const auto kShape = random() % 100;
    if (kShape < 55) {
      p.kfix = 0;
    } else if (kShape < 80) {
      p.kfix = static_cast<std::int32_t>(1 + random() % static_cast<std::uint64_t>(std::max(1, p.nmbTest)));
    } else if (kShape < 90) {
      p.kfix = p.nmbTest + 1 + static_cast<std::int32_t>(random() % 5);
    } else {
      p.kfix = -static_cast<std::int32_t>(1 + random() % 40);
    }
    // The step: odd decimals, thirds, binary fractions, random, negative.
    const auto sShape = random() % 100;
    if (sShape < 40) {
      p.precis = pick({0.0137, 1.0 / 3, 0.01, 0.001, 0.003, 0.05, 0.1, 0.25, 0.5, 0.6, 0.0001, 1.0 / 7, 0.0625});
    } else if (sShape < 92) {
      p.precis = std::ldexp(0.5 + unit(), -static_cast<int>(2 + random() % 14));
    } else {
      p.precis = -pick({0.01, 0.3, 0x1p-31, 1.0 / 3});
    }
    // alpha': scanned mostly; fixed on or off the grid, above 1, negative, tiny.
    const auto aShape = random() % 100;
    if (aShape < 75) {
      p.a1fix = 0;
    } else if (aShape < 90) {
      p.a1fix = unit();
    } else {
      p.a1fix = pick({1.0, 1.7, -0.2, 3e-5, 12.5, -3.0, 0.9999999});
    }
    // alpha: common levels, near 0, near 1, above 1, at or below 0.
    const auto lShape = random() % 100;
    if (lShape < 60) {
      p.alpha = 0.2 * unit();
    } else if (lShape < 72) {
      p.alpha = std::ldexp(unit(), -static_cast<int>(random() % 1080));
    } else if (lShape < 84) {
      p.alpha = 1 - std::ldexp(unit(), -static_cast<int>(random() % 60));
    } else if (lShape < 92) {
      p.alpha = pick({1.0, 1.5, 0.5, 0.05, 1e-300, 5e-324});
    } else {
      p.alpha = pick({0.0, -0.0, -0.05, -1.0});
    }

    // Keep the reference affordable: grid size times the literal cost per
    // grid point (the sum of i over the terms, per k').
    double points = p.a1fix != 0 ? 1 : (p.precis > 0 ? 0.5 / p.precis : 0);
    if (p.precis < 0 && p.a1fix == 0) points = 1 / 0x1p-31;  // may wrap to a large grid
    const double k = std::max(0, p.nmbTest);
    double perPoint = p.kfix == 0 ? k * k * k / 6 : (k + std::abs(static_cast<double>(p.kfix))) * (k + 1);
    if (p.kfix > p.nmbTest) perPoint = 1;
    if (points * (perPoint + 1) > 1.5e5) continue;
    ExpectSameSearch(p);
    if (testing::Test::HasFailure()) return;
    ++done;
  }
}

struct Trap {
  const char* name;
  SearchParams params;
  Oracle oracle = Oracle::Reference;
};

const Trap kTraps[] = {
    // All levels of k' = 60 stay below half an ulp of alpha: every gap is
    // exactly alpha and the last grid point wins the tie.
    {"EveryGapEqualsAlphaLastPointWins", {0.05, 60, 60, 0, 0.01}},
    {"AlphaOneGapsTieAtOne", {1.0, 40, 0, 0, 0.02}},
    {"AlphaAboveOneOnlyGapsUpToOne", {1.5, 30, 0, 0, 0.01}},
    {"AlphaTinyLevelsUnderflow", {1e-300, 60, 0, 0, 0.01}, Oracle::LiteralTail},
    {"AlphaSmallestSubnormal", {5e-324, 40, 0, 0, 0.003}, Oracle::LiteralTail},
    {"FineStepCrossings", {0.05, 12, 0, 0, 1e-5}, Oracle::LiteralTail},
    {"ThirdStep", {0.05, 40, 0, 0, 1.0 / 3}},
    // 1e6 / 0.0001 truncates to 10^10, whose low 32 bits give a grid index
    // of 1410065408: alpha' far above 1.
    {"FixedAlphaWrapsTheIndex", {0.05, 2, 0, 1e6, 0.0001}},
    {"FixedAlphaWrapsTheIndexAndOverflows", {0.05, 60, 0, 1e6, 0.0001}},
    {"NegativeKPrimeComputes", {0.05, 5, -3, 0.3, 0.01}},
    {"NegativeKPrimeScannedGrid", {0.5, 4, -2, 0, 0.05}},
    {"NegativeStepWrapsToNegativeGrid", {0.05, 6, 0, 0, -0x1p-31 * 0.9999999}},
    {"LargeKFixedKPrimeNearK", {0.05, 1029, 1020, 0, 0.001}, Oracle::LiteralTail},
    {"LargeKCoarseGridBothScanned", {0.05, 300, 0, 0, 0.125}, Oracle::LiteralTail},
    {"LargeKFixedAlpha", {0.05, 1029, 0, 0.0123, 0.0001}, Oracle::LiteralTail},
    {"LargeKFixedKPrimeFineStep", {0.01, 500, 490, 0, 2e-5}, Oracle::LiteralTail},
};

class SearchOptimumTraps : public testing::TestWithParam<Trap> {};

TEST_P(SearchOptimumTraps, MatchTheLiteralSteps) { ExpectSameSearch(GetParam().params, GetParam().oracle); }

INSTANTIATE_TEST_SUITE_P(Search, SearchOptimumTraps, testing::ValuesIn(kTraps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SearchOptimumFast, ComputesUpTo1029TestsAndOverflowsFrom1030) {
  const auto at1029 = Capture([] { return SearchOptimum({0.05, 1029, 0, 0, 0.0001}); });
  ASSERT_FALSE(at1029.error.has_value());
  EXPECT_GE(at1029.value->kOpt, 1);
  const auto at1030 = Capture([] { return SearchOptimum({0.05, 1030, 0, 0, 0.0001}); });
  EXPECT_EQ(at1030.error, ArithmeticKind::Overflow);
  // A single k' and a fixed alpha' overflow as well: the chain of i = k.
  EXPECT_EQ(Capture([] { return SearchOptimum({0.05, 1030, 1030, 0.5, 0.0001}); }).error, ArithmeticKind::Overflow);
  EXPECT_EQ(Capture([] { return SearchOptimum({0.05, 2000000000, 1, 0, 0.0001}); }).error, ArithmeticKind::Overflow);
}

// The shared tail must give BinomialTail's bits or its error for every
// argument, on the fast tables and off them.
TEST(BinomialTailTable, EqualsTheLiteralTail) {
  std::mt19937_64 random(0x51ab7e11);
  auto unit = [&] { return std::ldexp(static_cast<double>(random() >> 11), -53); };
  for (std::int32_t k : {0, 1, 2, 57, 300, 1029, 1030}) {
    BinomialTailTable table(k);
    std::vector<std::int32_t> kps{-2, 0, 1, k / 2, k - 1, k, k + 1};
    std::vector<double> alphas{0.0, 1.0, 0.5, 1e-300, 0.0253, 1 - 0x1p-53, 1.5, -0.25};
    for (int n = 0; n < 40; ++n) {
      kps.push_back(k > 0 ? 1 + static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(k)) : 0);
      alphas.push_back(unit());
    }
    for (std::int32_t kp : kps) {
      for (double alphap : alphas) {
        // The literal tail costs O(k^2) per call: sample the large k.
        if (k >= 300 && random() % 8 != 0) continue;
        const auto literal = Capture([&] { return BinomialTail(k, kp, alphap); });
        const auto shared = Capture([&] { return table.Tail(kp, alphap); });
        ASSERT_EQ(shared.error, literal.error) << k << " " << kp << " " << alphap;
        if (literal.value) {
          ASSERT_EQ(Bits(*shared.value), Bits(*literal.value)) << k << " " << kp << " " << alphap;
        }
      }
    }
  }
}

// Every k' at once must equal the single searches with k' fixed, bit for bit,
// on the fast path (shared tables, hints carried between k') and off it.
struct EachKPrimeCase {
  const char* name;
  double alpha;
  std::int32_t k;
  double precis;
};

const EachKPrimeCase kEachKPrimeCases[] = {
    {"TwoTests", 0.05, 2, 0.0001},
    {"TenTestsCoarseStep", 0.05, 10, 0.01},
    {"ThirdStep", 0.1, 25, 1.0 / 3},
    {"SomeKPrimeHaveNoRule", 1e-6, 30, 0.05},
    {"AlphaAboveOne", 1.5, 7, 0.01},
    {"AlphaZero", 0.0, 5, 0.001},
    {"NegativeStepLeavesTheFastPath", 0.05, 4, -0.3},
    {"NaNAlphaLeavesTheFastPath", std::nan(""), 3, 0.1},
    {"LargestK", 0.05, 1029, 0.001},
    {"NoTests", 0.05, 0, 0.0001},
};

class SearchEachKPrimeCases : public testing::TestWithParam<EachKPrimeCase> {};

TEST_P(SearchEachKPrimeCases, EqualsTheSearchWithKPrimeFixed) {
  const EachKPrimeCase& c = GetParam();
  const std::vector<SearchResult> all = SearchEachKPrime(c.alpha, c.k, c.precis);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(std::max(c.k, 0)));
  for (std::int32_t kp = 1; kp <= c.k; ++kp) {
    const SearchResult one = SearchOptimum({c.alpha, c.k, kp, 0, c.precis});
    const SearchResult& row = all[static_cast<std::size_t>(kp - 1)];
    ASSERT_EQ(row.kOpt, one.kOpt) << "k' " << kp;
    ASSERT_EQ(Bits(row.alphaOpt), Bits(one.alphaOpt)) << "k' " << kp;
    ASSERT_EQ(Bits(row.bestDiff), Bits(one.bestDiff)) << "k' " << kp;
  }
}

INSTANTIATE_TEST_SUITE_P(Search, SearchEachKPrimeCases, testing::ValuesIn(kEachKPrimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SearchEachKPrime, RaisesWhatTheSearchRaises) {
  EXPECT_EQ(Capture([] { return SearchEachKPrime(0.05, 1030, 0.0001); }).error, ArithmeticKind::Overflow);
  EXPECT_EQ(Capture([] { return SearchEachKPrime(0.05, 3, 0.0); }).error, ArithmeticKind::DivisionByZero);
}


// ---------------------------------------------------------------------------
// The bands where the fences' error bound is as large as the room between
// alpha and the levels that matter: alpha within a few e of 1, and alpha
// below 3 d (subnormal). Sizes keep the literal steps within a second.

const double kBelowOne = std::nextafter(1.0, 0.0);

const Trap kBandTraps[] = {
    {"AlphaOneBothScanned", {1.0, 40, 0, 0, 0.002}, Oracle::LiteralTail},
    {"AlphaOneKPrimeOne", {1.0, 60, 1, 0, 0.0005}, Oracle::LiteralTail},
    {"AlphaJustBelowOne", {kBelowOne, 40, 0, 0, 0.002}, Oracle::LiteralTail},
    {"AlphaFewStepsBelowOne", {1 - 0x1p-50, 50, 0, 0, 0.002}, Oracle::LiteralTail},
    {"AlphaWithinTheBoundOfOne", {1 - 1e-14, 40, 0, 0, 0.002}, Oracle::LiteralTail},
    {"AlphaWithinTheBoundOfOneLargerK", {1 - 5e-14, 120, 0, 0, 0.02}, Oracle::LiteralTail},
    {"AlphaWithinTheBoundOfOneKPrimeOne", {1 - 2e-14, 100, 1, 0, 0.0002}, Oracle::LiteralTail},
    {"AlphaNearOneKPrimeMiddle", {1 - 1e-14, 80, 30, 0, 0.0005}, Oracle::LiteralTail},
    {"AlphaNearOneKPrimeAboveK", {1 - 1e-14, 40, 45, 0, 0.001}, Oracle::LiteralTail},
    {"AlphaNearOneFixedAlphaPrime", {1 - 1e-14, 300, 0, 0.4, 0.0001}, Oracle::LiteralTail},
    {"AlphaSmallestSubnormalWide", {5e-324, 60, 0, 0, 0.002}, Oracle::LiteralTail},
    {"AlphaFewSubnormalSteps", {0x1p-1070, 60, 0, 0, 0.002}, Oracle::LiteralTail},
    {"AlphaSubnormalBelowThreeD", {1e-321, 60, 0, 0, 0.002}, Oracle::LiteralTail},
    {"AlphaSubnormalLargerK", {3e-320, 150, 0, 0, 0.02}, Oracle::LiteralTail},
    {"AlphaSubnormalKPrimeTop", {1e-320, 100, 100, 0, 0.0005}, Oracle::LiteralTail},
    {"AlphaSmallestNormal", {0x1p-1022, 60, 0, 0, 0.002}, Oracle::LiteralTail},
    {"AlphaSubnormalFixedAlphaPrime", {1e-321, 200, 0, 0.3, 0.001}, Oracle::LiteralTail},
};

INSTANTIATE_TEST_SUITE_P(Bands, SearchOptimumTraps, testing::ValuesIn(kBandTraps),
                         [](const auto& info) { return std::string(info.param.name); });

// Every k' at once in the bands, against the literal steps with k' fixed.
struct EachKPrimeBand {
  const char* name;
  double alpha;
  std::int32_t k;
  double precis;
};

const EachKPrimeBand kEachKPrimeBands[] = {
    {"AlphaOne", 1.0, 30, 0.005},
    {"AlphaWithinTheBoundOfOne", 1 - 1e-14, 40, 0.004},
    {"AlphaSubnormal", 1e-321, 50, 0.004},
    {"AlphaSmallestSubnormal", 5e-324, 30, 0.005},
};

class SearchEachKPrimeBands : public testing::TestWithParam<EachKPrimeBand> {};

TEST_P(SearchEachKPrimeBands, EqualTheLiteralStepsForEveryKPrime) {
  const EachKPrimeBand& c = GetParam();
  const std::vector<SearchResult> all = SearchEachKPrime(c.alpha, c.k, c.precis);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(c.k));
  for (std::int32_t kp = 1; kp <= c.k; ++kp) {
    const SearchResult literal = reference::LiteralSteps({c.alpha, c.k, kp, 0, c.precis});
    const SearchResult& row = all[static_cast<std::size_t>(kp - 1)];
    ASSERT_EQ(row.kOpt, literal.kOpt) << "k' " << kp;
    ASSERT_EQ(Bits(row.alphaOpt), Bits(literal.alphaOpt)) << "k' " << kp;
    ASSERT_EQ(Bits(row.bestDiff), Bits(literal.bestDiff)) << "k' " << kp;
  }
}

INSTANTIATE_TEST_SUITE_P(Bands, SearchEachKPrimeBands, testing::ValuesIn(kEachKPrimeBands),
                         [](const auto& info) { return std::string(info.param.name); });

// A random table over the window's ranges, weighted to the bands: alpha at
// 0, 1 and their neighbours, a few binary64 steps from 1, subnormal, the
// smallest normal; k' scanned, fixed inside or above k; alpha' scanned or
// fixed.
TEST(SearchOptimumFast, MatchesTheLiteralStepsOnARandomBandTable) {
  std::mt19937_64 random(0x5ea1b0a7);
  auto unit = [&] { return std::ldexp(static_cast<double>(random() >> 11), -53); };
  int done = 0;
  while (done < 60) {
    SearchParams p;
    p.nmbTest = static_cast<std::int32_t>(1 + random() % 80);
    const auto kShape = random() % 10;
    if (kShape < 6) {
      p.kfix = 0;
    } else if (kShape < 9) {
      p.kfix = static_cast<std::int32_t>(1 + random() % static_cast<std::uint64_t>(p.nmbTest));
    } else {
      p.kfix = p.nmbTest + 1 + static_cast<std::int32_t>(random() % 3);
    }
    p.precis = std::ldexp(0.5 + unit(), -static_cast<int>(5 + random() % 6));
    p.a1fix = random() % 8 == 0 ? unit() * 0.6 : 0;
    switch (random() % 8) {
      case 0: p.alpha = random() % 2 == 0 ? 1.0 : 0.0; break;
      case 1: p.alpha = 1 - std::ldexp(static_cast<double>(random() % 64), -53); break;
      case 2: p.alpha = 1 - unit() * 2e-13; break;
      case 3: p.alpha = std::ldexp(static_cast<double>(1 + random() % 64), -1074); break;
      case 4: p.alpha = unit() * 1e-319; break;
      case 5: p.alpha = std::ldexp(1.0, -1022) * (random() % 2 == 0 ? 1.0 : 1 - 0x1p-52); break;
      case 6: p.alpha = std::nextafter(0.0, 1.0) * static_cast<double>(1 + random() % 4); break;
      default: p.alpha = 1 - std::ldexp(unit(), -static_cast<int>(40 + random() % 13)); break;
    }
    const double points = p.a1fix != 0 ? 1 : 0.5 / p.precis;
    const double k = p.nmbTest;
    const double rows = p.kfix == 0 ? k : 1;
    if (points * rows * k * k > 3e7) continue;
    ExpectSameSearch(p, Oracle::LiteralTail);
    if (testing::Test::HasFailure()) return;
    ++done;
  }
}

// The error bound's parts against independent values: the coefficient
// chain's error against C(k, i) from exact integers, and the terms cut off
// by LastTermThatMatters and FirstTermThatMatters against sums of the exact
// terms' ratios in extended precision.
std::uint64_t ExactBinomial(std::uint64_t k, std::uint64_t i) {
  std::uint64_t c = 1;
  for (std::uint64_t j = 1; j <= i; ++j) c = c * (k - j + 1) / j;  // exact: c * (k - j + 1) is C(k, j) j
  return c;
}

TEST(TailErrorTable, CoversTheCoefficientChainsActualError) {
  for (std::int32_t k = 1; k <= 62; ++k) {
    const detail::CoefficientTable coef(k);
    const detail::TailErrorTable errors(coef, k);
    Extended worst = 0;
    for (std::int32_t kp = k; kp >= 1; --kp) {
      const auto exact = static_cast<Extended>(ExactBinomial(static_cast<std::uint64_t>(k), static_cast<std::uint64_t>(kp)));
      worst = std::max(worst, ExtFabs(static_cast<Extended>(coef.ForTerm(kp)) / exact - 1));
      ASSERT_LE(worst, errors.Relative(kp, kp, kp, 0)) << "k " << k << " k' " << kp;
    }
    // The bound is not vacuous: it stays within a few roundings per step.
    EXPECT_LT(errors.Relative(1, 1, 1, 0), 3 * k * ExtPow2(-53)) << "k " << k;
  }
}

// The terms i >= from of k at alpha', as multiples of the term i = from.
std::vector<Extended> TermRatios(std::int32_t k, std::int32_t from, double alphap) {
  std::vector<Extended> terms{1};
  const Extended a = alphap;
  for (std::int32_t i = from; i < k; ++i) {
    terms.push_back(terms.back() * (static_cast<Extended>(k - i) * a) / (static_cast<Extended>(i + 1) * (1 - a)));
  }
  return terms;
}

TEST(TailErrorTable, CutTermsAddLittleOverTheirStretch) {
  for (const std::int32_t k : {40, 300, 1029}) {
    for (const std::int32_t kp : {1, k / 10, k / 3, k / 2, k - 1}) {
      for (const double x : {1e-4, 0.01, 0.1, 0.3, 0.5}) {
        const std::int32_t last = detail::LastTermThatMatters(k, kp, x);
        const std::int32_t first = detail::FirstTermThatMatters(k, kp, x);
        ASSERT_GE(last, kp);
        ASSERT_GE(first, kp);
        // Last holds at x and below, first at x and above.
        for (const double a : {x, x * 0.9, x * 0.5}) {
          const std::vector<Extended> t = TermRatios(k, kp, a);
          Extended total = 0;
          Extended beyond = 0;
          for (std::size_t j = 0; j < t.size(); ++j) {
            total += t[j];
            if (static_cast<std::int32_t>(j) + kp > last) beyond += t[j];
          }
          ASSERT_LE(beyond, ExtPow2(-60) * total) << "k " << k << " k' " << kp << " x " << x << " at " << a;
        }
        for (const double a : {x, std::min(0.999, x * 1.1), std::min(0.999, x * 2)}) {
          const std::vector<Extended> t = TermRatios(k, kp, a);
          Extended total = 0;
          Extended before = 0;
          for (std::size_t j = 0; j < t.size(); ++j) {
            total += t[j];
            if (static_cast<std::int32_t>(j) + kp < first) before += t[j];
          }
          ASSERT_LE(before, ExtPow2(-20) * total) << "k " << k << " k' " << kp << " x " << x << " at " << a;
        }
      }
    }
  }
  // Around the bulk the stretch is short: about 16 standard deviations.
  const std::int32_t last = detail::LastTermThatMatters(1029, 100, 0.15);
  const std::int32_t first = detail::FirstTermThatMatters(1029, 100, 0.15);
  EXPECT_LT(last - first, 260);
}
}  // namespace
}  // namespace parvolane
