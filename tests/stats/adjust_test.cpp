// Adjustments across many p-values: R's p.adjust and adaFilter on fixed
// vectors, to the bit; the streamed adjustment against the vector functions
// on random rows with ties, zeros of both signs and rows without a p-value.
//
// Reference values: adjust_reference.R beside this file, R 4.2.2. For
// p.adjust it calls R's own function; adaFilter is written out there from
// its definition with the same arithmetic (A * S, A / l * S), so both are
// compared bit for bit.

#include "stats/adjust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include "core/charconv.h"
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/errors.h"
#include "tests/expect_error.h"

namespace parvolane {
namespace {

// Stands for a row without a p-value: the vector functions give NaN back for such a row, and
// Of(Missing) answers with NaN too.
constexpr double Missing = std::numeric_limits<double>::quiet_NaN();
// The running minimum in the BY recomputation starts here, so the top rank keeps its own value.
constexpr double Infinity = std::numeric_limits<double>::infinity();

struct PAdjustCase {
  const char* name;
  std::vector<double> p;
  std::vector<double> bonferroni;
  std::vector<double> holm;
  std::vector<double> bh;
  std::vector<double> by;
};

// selection and filter are row-aligned inputs. number holds the per-row counts the adjustment
// reports. fwer and fdr hold the expected AdaFilterBonferroni and AdaFilterBH values.
struct AdaFilterCase {
  const char* name;
  std::vector<double> selection;
  std::vector<double> filter;
  std::vector<std::int64_t> number;
  std::vector<double> fwer;
  std::vector<double> fdr;
};

#include "tests/stats/adjust_reference.inc"

// The bit pattern, with every NaN as one (a NaN is NA in R and kept as it
// came here, so its payload is not what is compared).
std::uint64_t Bits(double v) {
  return std::isnan(v) ? portable::BitCast<std::uint64_t>(Missing) : portable::BitCast<std::uint64_t>(v);
}

// Sizes are asserted first so the loop never reads past the shorter vector. Each row then uses
// EXPECT, so every differing row is reported, and the hexfloat output shows a last-bit difference.
void ExpectSameBits(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(Bits(actual[i]), Bits(expected[i]))
        << what << ", row " << i + 1 << ": " << std::hexfloat << actual[i] << " instead of " << expected[i];
  }
}

struct PAdjustMethod {
  AdjustMethod method;
  // A pointer to member: c.*expected picks one of the four expected columns of a PAdjustCase
  // without a switch on the method.
  std::vector<double> PAdjustCase::*expected;
};

const PAdjustMethod PAdjustMethods[] = {
    {AdjustMethod::Bonferroni, &PAdjustCase::bonferroni},
    {AdjustMethod::Holm, &PAdjustCase::holm},
    {AdjustMethod::BH, &PAdjustCase::bh},
    {AdjustMethod::BY, &PAdjustCase::by},
};

// The adjusted values of every row, streamed: added, finished, looked up in
// the rows' order.
std::vector<double> Streamed(const std::vector<double>& keys, const std::vector<double>& filters, AdjustMethod method,
                             std::vector<std::int64_t>* numbers = nullptr) {
  // Every row goes in, NaN keys included. Only adaFilter methods read filters, so callers pass {}
  // for the other methods.
  AcrossRows rows(method);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (IsAdaFilter(method)) {
      rows.Add(keys[i], filters[i]);
    } else {
      rows.Add(keys[i]);
    }
  }
  // Finish must come between the last Add and the first lookup; RefusesWhatItCannotAnswer shows
  // that both wrong orders throw.
  rows.Finish();
  std::vector<double> adjusted;
  for (const double key : keys) {
    // Lookups are by key value, not by row index, so rows with equal keys get one answer.
    const AcrossRows::Adjusted a = rows.Of(key);
    adjusted.push_back(a.p);
    if (numbers != nullptr) numbers->push_back(a.number);
  }
  // The block lookups give the same, whole or in blocks of any size.
  for (const std::size_t blockSize : {keys.size(), std::size_t{7}}) {
    // Only the whole-size pass can be 0, which happens when there are no rows.
    if (blockSize == 0) continue;
    for (std::size_t begin = 0; begin < keys.size(); begin += blockSize) {
      // Clips the final block to the rows that are left.
      const std::size_t size = std::min(blockSize, keys.size() - begin);
      std::vector<AcrossRows::Adjusted> block(size);
      rows.OfEach(std::span<const double>(keys).subspan(begin, size), block);
      for (std::size_t i = 0; i < size; ++i) {
        // Raw bits, with no NaN folding: OfEach must give the very NaN that Of gives for a row
        // without a key.
        EXPECT_EQ(portable::BitCast<std::uint64_t>(block[i].p), portable::BitCast<std::uint64_t>(adjusted[begin + i]))
            << "OfEach, row " << begin + i;
        EXPECT_EQ(block[i].number, rows.Of(keys[begin + i]).number);
      }
    }
  }
  return adjusted;
}

// ------------------------------------------------------------- R's values

TEST(AdjustPValues, MatchesRsPAdjustToTheBit) {
  // Each fixed vector goes through the four p.adjust methods, both as a vector and streamed. None
  // must then give the input back bit for bit.
  for (const PAdjustCase& c : PAdjustCases) {
    for (const PAdjustMethod& m : PAdjustMethods) {
      const std::string what = std::string(c.name) + ", " + std::string(AdjustMethodName(m.method));
      ExpectSameBits(AdjustPValues(c.p, m.method), c.*m.expected, what);
      ExpectSameBits(Streamed(c.p, {}, m.method), c.*m.expected, what + ", streamed");
    }
    ExpectSameBits(AdjustPValues(c.p, AdjustMethod::None), c.p, std::string(c.name) + ", none");
  }
}

// Both adaFilter variants are checked on the adjusted values and on the per-row numbers, once from
// the vector function and once from the stream.
TEST(AdaFilterAdjust, MatchesTheDefinitionToTheBit) {
  for (const AdaFilterCase& c : AdaFilterCases) {
    const struct {
      AdjustMethod method;
      const std::vector<double>& expected;
    } methods[] = {{AdjustMethod::AdaFilterBonferroni, c.fwer}, {AdjustMethod::AdaFilterBH, c.fdr}};
    for (const auto& m : methods) {
      const std::string what = std::string(c.name) + ", " + std::string(AdjustMethodName(m.method));
      const AdaFilterAdjusted adjusted = AdaFilterAdjust(c.selection, c.filter, m.method);
      ExpectSameBits(adjusted.adjusted, m.expected, what);
      EXPECT_EQ(adjusted.number, c.number) << what;
      std::vector<std::int64_t> numbers;
      ExpectSameBits(Streamed(c.selection, c.filter, m.method, &numbers), m.expected, what + ", streamed");
      EXPECT_EQ(numbers, c.number) << what << ", streamed";
    }
  }
}

// BY's q summed in double instead of R's long double differs in its last
// bit for 200 p-values, and so do some of the adjusted values: the fixture
// tells the two sums apart.
TEST(AdjustPValues, ByFixtureSeesTheLongDoubleSum) {
  // Rebuilds BY in plain double: the harmonic sum q, then a running minimum from the top rank
  // down. The test passes only if at least one row disagrees with the fixture, which shows the
  // fixture can tell the two sums apart.
  const PAdjustCase* random = nullptr;
  for (const PAdjustCase& c : PAdjustCases) {
    if (std::string(c.name) == "Random200") random = &c;
  }
  ASSERT_NE(random, nullptr);
  std::vector<double> sorted = random->p;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  double q = 0;
  // q = 1 + 1/2 + ... + 1/n, added from left to right in double.
  for (std::size_t i = 1; i <= n; ++i) q += 1.0 / static_cast<double>(i);
  std::vector<double> byRank(n);
  double running = Infinity;
  // j counts down from n-1 to 0; the post-decrement test stops the unsigned index from wrapping
  // below zero.
  for (std::size_t j = n; j-- > 0;) {
    running = std::min(running, q * static_cast<double>(n) / static_cast<double>(j + 1) * sorted[j]);
    byRank[j] = std::min(1.0, running);
  }
  std::size_t differ = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // A tied row takes the value at the last sorted position holding its p (upper_bound minus
    // one). That is the last rank of its tie group.
    const auto last = std::upper_bound(sorted.begin(), sorted.end(), random->p[i]) - sorted.begin() - 1;
    if (Bits(byRank[static_cast<std::size_t>(last)]) != Bits(random->by[i])) ++differ;
  }
  EXPECT_GT(differ, 0u);
}

TEST(AdjustPValues, HeaderExamples) {
  const std::vector<double> p = {0.01, 0.02, 0.03, 0.5};
  // p*4/rank gives about 0.04 for each of the first three ranks and 0.5 for the last. The running
  // minimum from the top gives all three the same double, 0.039999999999999994.
  ExpectSameBits(AdjustPValues(p, AdjustMethod::BH),
                 {0.039999999999999994, 0.039999999999999994, 0.039999999999999994, 0.5}, "BH");
  // The multipliers 4, 3, 2, 1 give 0.04, 0.06, 0.06 and 0.5. A running maximum keeps them
  // non-decreasing, so the third stays 0.06.
  ExpectSameBits(AdjustPValues(p, AdjustMethod::Holm), {0.04, 0.06, 0.06, 0.5}, "holm");
  // Multiplies by the count of non-missing p-values, 2 here, not 3: 0.01 gives 0.02 and 0.03 gives
  // 0.06.
  ExpectSameBits(AdjustPValues(std::vector<double>{0.01, Missing, 0.03}, AdjustMethod::Bonferroni),
                 {0.02, Missing, 0.06}, "bonferroni");

  const std::vector<double> s = {0.01, 0.02, 0.5, 0.9};
  const std::vector<double> f = {0.001, 0.002, 0.005, 0.6};
  const AdaFilterAdjusted fwer = AdaFilterAdjust(s, f, AdjustMethod::AdaFilterBonferroni);
  // Here each number equals the count of filter p-values not above the row's selection p-value.
  // For 0.5 that count is 3, because 0.6 is excluded.
  EXPECT_EQ(fwer.number, (std::vector<std::int64_t>{3, 3, 3, 4}));
  // number times S, capped at 1: 3*0.01, 3*0.02, then 1.5 and 3.6 cut to 1.
  ExpectSameBits(fwer.adjusted, {0.03, 0.06, 1, 1}, "adafilter-bonferroni");
  ExpectSameBits(AdjustPValues(s, AdjustMethod::Bonferroni), {0.04, 0.08, 1, 1}, "bonferroni");
  // A / l * S with l the rank: 3/1*0.01, 3/2*0.02, 3/3*0.5 and 4/4*0.9. Taking the minimum from
  // the top changes none of them.
  ExpectSameBits(AdaFilterAdjust(s, f, AdjustMethod::AdaFilterBH).adjusted, {0.03, 0.03, 0.5, 0.9}, "adafilter-bh");
  // Plain BH for comparison: 4/1*0.01, 4/2*0.02, 4/3*0.5 and 0.9.
  ExpectSameBits(AdjustPValues(s, AdjustMethod::BH), {0.04, 0.04, 0.6666666666666666, 0.9}, "BH");
}

// ------------------------------------------------------------------ names

TEST(AdjustMethodNames, ReadBackInAnyCase) {
  const AdjustMethod methods[] = {AdjustMethod::None, AdjustMethod::Bonferroni, AdjustMethod::Holm,
                                  AdjustMethod::BH, AdjustMethod::BY, AdjustMethod::AdaFilterBonferroni,
                                  AdjustMethod::AdaFilterBH};
  for (const AdjustMethod method : methods) {
    // Round trip: the name of each method must parse back to that method.
    EXPECT_EQ(ParseAdjustMethod(AdjustMethodName(method)), method) << AdjustMethodName(method);
  }
  const struct {
    const char* name;
    std::optional<AdjustMethod> method;
  } cases[] = {
      {"BH", AdjustMethod::BH},
      {"BY", AdjustMethod::BY},
      {"Holm", AdjustMethod::Holm},
      {"AdaFilter-BH", AdjustMethod::AdaFilterBH},
      {"adafilter-bonferroni", AdjustMethod::AdaFilterBonferroni},
      {"fdr", std::nullopt},  // R's other name for BH: not one of ours
      {"hochberg", std::nullopt},
      {"bh ", std::nullopt},
      {"adafilter", std::nullopt},
      {"", std::nullopt},
  };
  // Letter case is ignored but a trailing space is not. R's alias, Hochberg, the bare family name
  // and the empty string all give nullopt.
  for (const auto& c : cases) EXPECT_EQ(ParseAdjustMethod(c.name), c.method) << '"' << c.name << '"';
  EXPECT_TRUE(IsAdaFilter(AdjustMethod::AdaFilterBH));
  EXPECT_TRUE(IsAdaFilter(AdjustMethod::AdaFilterBonferroni));
  EXPECT_FALSE(IsAdaFilter(AdjustMethod::BH));
  EXPECT_FALSE(IsAdaFilter(AdjustMethod::None));
}

// ------------------------------------------------------- streamed = vector

// Rows drawn to collide: a small pool of values reused (ties), zeros of both
// signs, ones, values above 1 for adaFilter's S, and rows without a
// p-value; a filter equal to S, zero, or a share of it.
struct RandomRows {
  std::vector<double> keys;
  std::vector<double> filters;
};

// Uses one seeded engine, so a seed and a size give the same rows each run. The number of draws
// per row depends on the branch taken. Shares: 10% missing, 3% each for +0 and -0, 2% exactly 1,
// 4% a fresh uniform (shifted above 1 for adaFilter), 38% from the pool and 40% a squared uniform.
RandomRows MakeRows(std::uint64_t seed, std::size_t size, bool ada) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::vector<double> pool;
  // size/8+1 entries, so there is at least one even for size 0; 1000 rows give 126. Cubing pushes
  // values toward small p-values.
  for (std::size_t i = 0; i < size / 8 + 1; ++i) pool.push_back(std::pow(uniform(engine), 3));
  RandomRows rows;
  for (std::size_t i = 0; i < size; ++i) {
    const double u = uniform(engine);
    double key = 0;
    if (u < 0.1) {
      key = Missing;
    } else if (u < 0.13) {
      key = 0.0;
    } else if (u < 0.16) {
      key = -0.0;
    } else if (u < 0.18) {
      key = 1;
    } else if (u < 0.22) {
      key = ada ? 1 + uniform(engine) : uniform(engine);
    } else if (u < 0.6) {
      key = pool[static_cast<std::size_t>(uniform(engine) * static_cast<double>(pool.size()))];
    } else {
      key = std::pow(uniform(engine), 2);
    }
    const double v = uniform(engine);
    // A missing key gets a missing filter half the time. Otherwise the filter is the key 20% of
    // the time, zero 10% of the time, or key*v. Each of these stays within [0, key] for a
    // non-negative key.
    const double filter = std::isnan(key) ? (v < 0.5 ? Missing : v) : v < 0.2 ? key : v < 0.3 ? 0.0 : key * v;
    rows.keys.push_back(key);
    rows.filters.push_back(filter);
  }
  return rows;
}

struct StreamCase {
  AdjustMethod method;
  std::uint64_t seed;
  std::size_t size;
};

// 6 methods × 3 seeds × 4 sizes make 72 cases. Sizes 0, 1 and 2 cover the empty stream and
// single-row edges.
std::vector<StreamCase> StreamCases() {
  std::vector<StreamCase> cases;
  const AdjustMethod methods[] = {AdjustMethod::Bonferroni, AdjustMethod::Holm, AdjustMethod::BH,
                                  AdjustMethod::BY, AdjustMethod::AdaFilterBonferroni, AdjustMethod::AdaFilterBH};
  for (const AdjustMethod method : methods) {
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
      for (const std::size_t size : {0u, 1u, 2u, 1000u}) cases.push_back({method, seed, size});
    }
  }
  return cases;
}

class StreamedRows : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamedRows, GiveTheVectorFunctionsBits) {
  const StreamCase& c = GetParam();
  const bool ada = IsAdaFilter(c.method);
  const RandomRows rows = MakeRows(c.seed, c.size, ada);
  std::vector<double> expected;
  // Zeros for the other methods: a streamed non-adaFilter row must report number 0.
  std::vector<std::int64_t> expectedNumbers(rows.keys.size(), 0);
  if (ada) {
    AdaFilterAdjusted adjusted = AdaFilterAdjust(rows.keys, rows.filters, c.method);
    expected = std::move(adjusted.adjusted);
    expectedNumbers = std::move(adjusted.number);
  } else {
    expected = AdjustPValues(rows.keys, c.method);
  }
  std::vector<std::int64_t> numbers;
  ExpectSameBits(Streamed(rows.keys, rows.filters, c.method, &numbers), expected, "streamed");
  EXPECT_EQ(numbers, expectedNumbers);

  // Count tallies only keyed rows. Add takes NaN keys without counting them, and Missing passed as
  // the filter means no filter.
  AcrossRows counted(c.method);
  std::size_t keyed = 0;
  for (std::size_t i = 0; i < rows.keys.size(); ++i) {
    counted.Add(rows.keys[i], ada ? rows.filters[i] : Missing);
    keyed += std::isnan(rows.keys[i]) ? 0 : 1;
  }
  EXPECT_EQ(counted.Count(), keyed);
}

// Every '-' becomes '_' in the generated test name; then the seed and size are appended, as in
// _seed2_size1000.
INSTANTIATE_TEST_SUITE_P(Stats, StreamedRows, testing::ValuesIn(StreamCases()), [](const auto& info) {
  std::string name(AdjustMethodName(info.param.method));
  for (char& ch : name) {
    if (ch == '-') ch = '_';
  }
  return name + "_seed" + std::to_string(info.param.seed) + "_size" + std::to_string(info.param.size);
});

// Holm takes the value of a tie group's first rank, the others that of its
// last; the group must not be split by the streamed search whichever of its
// members is looked up.
TEST(AcrossRows, TieGroupsTakeOneValue) {
  // Sorted, the list is 0.01, 0.02, four copies of 0.3, then 0.9. The 0.3 tie group spans ranks
  // 3–6, at rows 0, 2, 3 and 5.
  const std::vector<double> p = {0.3, 0.01, 0.3, 0.3, 0.02, 0.3, 0.9};
  for (const PAdjustMethod& m : PAdjustMethods) {
    const std::vector<double> adjusted = Streamed(p, {}, m.method);
    ExpectSameBits(adjusted, AdjustPValues(p, m.method), std::string(AdjustMethodName(m.method)));
    for (const std::size_t i : {2u, 3u, 5u}) EXPECT_EQ(Bits(adjusted[i]), Bits(adjusted[0]));
  }
}

#if defined(__GLIBC__)
// What the rows hold once finished: 16 bytes a row with a key, nothing for
// a row without one, nothing at all for Bonferroni.
TEST(AcrossRows, HoldsSixteenBytesARow) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts, which mallinfo2 does not see";
#endif
  // Each pass of the loop adds one keyed and one unkeyed row: 2.2 million rows, of which 1.1
  // million are held.
  constexpr std::size_t Keyed = 1100000;  // not a power of two: the blocks grew past it
  const struct {
    AdjustMethod method;
    std::size_t bytesPerRow;
  } cases[] = {{AdjustMethod::Bonferroni, 0}, {AdjustMethod::BH, 16}, {AdjustMethod::AdaFilterBH, 16}};
  for (const auto& c : cases) {
    // Heap bytes in use plus bytes in separately mapped blocks, as glibc's mallinfo2 reports them.
    const auto inUse = [] {
      const struct mallinfo2 info = ::mallinfo2();
      return info.uordblks + info.hblkhd;
    };
    const std::size_t before = inUse();
    AcrossRows rows(c.method);
    for (std::size_t i = 0; i < Keyed; ++i) {
      const double key = static_cast<double>(i % 1000) / 1000;
      rows.Add(key, IsAdaFilter(c.method) ? key / 2 : Missing);
      rows.Add(Missing, Missing);
    }
    rows.Finish();
    const std::size_t held = inUse() - before;
    // BH allows 16 × 1,100,000 = 17,600,000 bytes plus 65,536 of slack. Bonferroni gets only the
    // slack.
    EXPECT_LE(held, c.bytesPerRow * Keyed + 64 * 1024) << AdjustMethodName(c.method);
    // Still answers after the blocks shrank: at least the key, at most 1.
    const double p = rows.Of(0.5).p;
    EXPECT_TRUE(p >= 0.5 && p <= 1) << p;
  }
}
#endif

// ----------------------------------------------------------------- misuse

TEST(AcrossRows, RefusesWhatItCannotAnswer) {
  ExpectError<std::invalid_argument>([] { AcrossRows rows(AdjustMethod::None); }, "AcrossRows: no adjustment to make");
  ExpectError<std::invalid_argument>([] { AdjustPValues(std::vector<double>{0.1}, AdjustMethod::AdaFilterBH); },
                                     "AdjustPValues: adaFilter needs filter p-values");
  ExpectError<std::invalid_argument>(
      [] { AdaFilterAdjust(std::vector<double>{0.1}, std::vector<double>{0.01}, AdjustMethod::BH); },
      "AdaFilterAdjust: not an adaFilter method");
  ExpectError<std::invalid_argument>(
      [] { AdaFilterAdjust(std::vector<double>{0.1, 0.2}, std::vector<double>{0.01}, AdjustMethod::AdaFilterBH); },
      "AdaFilterAdjust: selection and filter differ in length");
  ExpectError<std::invalid_argument>(
      [] {
        // Rows are counted from 1: row 3 has filter 0.3 above S 0.2. Row 2's missing selection
        // with filter 0.5 is not the one reported.
        AdaFilterAdjust(std::vector<double>{0.1, Missing, 0.2}, std::vector<double>{0.01, 0.5, 0.3},
                        AdjustMethod::AdaFilterBH);
      },
      "AdaFilterAdjust: a filter p-value outside [0, S] in row 3");

  const struct {
    const char* name;
    AdjustMethod method;
    double key;
    double filter;
    const char* message;
  } rows[] = {
      {"NegativeKey", AdjustMethod::BH, -0.1, Missing, "AcrossRows: a negative key"},
      {"FilterAboveKey", AdjustMethod::AdaFilterBH, 0.1, 0.2, "AcrossRows: a filter p-value outside [0, key]"},
      {"NoFilter", AdjustMethod::AdaFilterBonferroni, 0.1, Missing, "AcrossRows: a filter p-value outside [0, key]"},
      {"NegativeFilter", AdjustMethod::AdaFilterBH, 0.1, -0.01, "AcrossRows: a filter p-value outside [0, key]"},
      {"FilterWithoutAdaFilter", AdjustMethod::Holm, 0.1, 0.05, "AcrossRows: a filter p-value without adaFilter"},
  };
  // Each refused Add leaves Count at 0, so a rejected row is never half added.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    AcrossRows across(r.method);
    ExpectError<std::invalid_argument>([&] { across.Add(r.key, r.filter); }, r.message);
    EXPECT_EQ(across.Count(), 0u);
  }

  // Of before Finish is refused. After Finish, a key between the added ones (0.15) or above them
  // (0.3) is refused, as are a late Add and a second Finish. Of(Missing) still answers NaN.
  AcrossRows rows2(AdjustMethod::Holm);
  rows2.Add(0.1);
  rows2.Add(0.2);
  ExpectError<std::invalid_argument>([&] { rows2.Of(0.1); }, "AcrossRows: Of() before Finish()");
  rows2.Finish();
  ExpectError<std::invalid_argument>([&] { rows2.Of(0.15); }, "AcrossRows: a key that was not added");
  ExpectError<std::invalid_argument>([&] { rows2.Of(0.3); }, "AcrossRows: a key that was not added");
  ExpectError<std::invalid_argument>([&] { rows2.Add(0.3); }, "AcrossRows: a row added after Finish()");
  ExpectError<std::invalid_argument>([&] { rows2.Finish(); }, "AcrossRows: Finish() called twice");
  EXPECT_TRUE(std::isnan(rows2.Of(Missing).p));
}

}  // namespace
}  // namespace parvolane
