/*
 * Picks and applies a count rule to one set of p-values. RuleForCount searches the optimal rule
 * (kOpt, alphaOpt) for k p-values, then stores its level, the critical level and the binomial vote
 * tails for every count. DecideByCount counts the p-values at or below alphaOpt and maps that
 * count through a CountLevels to a deciding count, which rejects once it reaches kOpt. Its
 * Wilkinson p-value comes from the kOpt-th smallest p-value, found by a sorting network for up to
 * 16 values. ApplyRule chains RuleForCount into ApplyCountRule, which reads levels and vote tails
 * from the rule's table.
 */
#include "stats/apply.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/extended.h"
#include "stats/critical.h"
#include "stats/dependence.h"
#include "stats/rules.h"

namespace parvolane {

namespace {

// Batcher's odd-even merge sort on 16 inputs: 63 compare-exchanges in an
// order that does not depend on the values. A gene table's rows hold a few
// to a dozen random p-values, on which std::nth_element mispredicts most of
// its branches; the network has none (min and max compile to minsd and
// maxsd) and takes about a quarter of the time.
constexpr std::size_t NetworkWidth = 16;

// One compare-exchange: after it, slot low holds the smaller value and slot high the larger; 8-bit
// indices suffice for 16 slots.
struct CompareExchange {
  std::uint8_t low, high;
};

template <typename Emit>
constexpr void OddEvenMergeNetwork(Emit emit) {
  // p is the size of the sorted runs being merged and k the distance compared; the test keeps both
  // slots inside one block of 2p. With p = 1 and k = 1, for example, it emits (0,1), (2,3) …
  // (14,15).
  for (std::size_t p = 1; p < NetworkWidth; p *= 2) {
    for (std::size_t k = p; k >= 1; k /= 2) {
      for (std::size_t j = k % p; j + k < NetworkWidth; j += 2 * k) {
        for (std::size_t i = 0; i < std::min(k, NetworkWidth - j - k); ++i) {
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p)) emit(i + j, i + j + k);
        }
      }
    }
  }
}

// Runs the same generator with a counting emitter, so the array NetworkPairs fills has exactly as
// many slots as pairs emitted.
constexpr std::size_t NetworkSize() {
  std::size_t size = 0;
  OddEvenMergeNetwork([&](std::size_t, std::size_t) { ++size; });
  return size;
}

constexpr std::array<CompareExchange, NetworkSize()> NetworkPairs() {
  std::array<CompareExchange, NetworkSize()> pairs{};
  std::size_t next = 0;
  OddEvenMergeNetwork([&](std::size_t low, std::size_t high) {
    pairs[next++] = {static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high)};
  });
  return pairs;
}

// Built at compile time; the static_assert fails the build if the generator's pair count changes.
constexpr auto Network = NetworkPairs();
static_assert(Network.size() == 63);

// Unrolled at compile time: a loop over the table would load its indices.
template <std::size_t... I>
void SortByNetwork(std::array<double, NetworkWidth>& v, std::index_sequence<I...>) {
  const auto exchange = [&v](CompareExchange c) {
    const double a = v[c.low];
    const double b = v[c.high];
    v[c.low] = std::min(a, b);
    v[c.high] = std::max(a, b);
  };
  (exchange(Network[I]), ...);
}

}  // namespace

double KthSmallest(std::span<const double> values, std::int32_t k) {
  assert(1 <= k && static_cast<std::size_t>(k) <= values.size());
  const auto index = static_cast<std::size_t>(k - 1);
  if (values.size() <= NetworkWidth) {
    std::array<double, NetworkWidth> v;
    // The unused slots are padded with +infinity, which sorts to the end, so index k - 1 < size
    // lands on a real value: {0.3, 0.1, 0.2} with k = 2 sorts to 0.1, 0.2, 0.2… and returns 0.2.
    std::fill(std::copy(values.begin(), values.end(), v.begin()), v.end(),
              std::numeric_limits<double>::infinity());
    SortByNetwork(v, std::make_index_sequence<Network.size()>{});
    return v[index];
  }
  // One buffer per thread: a table may hold many large sets.
  thread_local std::vector<double> sorted;
  sorted.assign(values.begin(), values.end());
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index), sorted.end());
  return sorted[index];
}

CountRule RuleForCount(const ApplyParams& params, std::int32_t k) {
  // kfix may be 0 or any value up to k; anything else raises NoRuleError before the search runs.
  if (params.kfix < 0 || params.kfix > k) {
    throw NoRuleError("k' = " + std::to_string(params.kfix) + " cannot be applied to " + std::to_string(k) +
                     " p-values: it must lie between 1 and their count");
  }
  CountRule r;
  r.k = k;
  r.rule = SearchOptimum({params.alpha, k, params.kfix, params.a1fix, params.precis});
  // kOpt of 0 means no rule was found; the message tells a fully fixed rule apart from a search.
  if (r.rule.kOpt == 0) {
    throw NoRuleError(params.kfix != 0 && params.a1fix != 0
                         ? "the fixed rule has no level below alpha"
                         : "the search found no rule with a level below alpha");
  }
  BinomialTailTable tails(k);
  r.level = tails.Tail(r.rule.kOpt, r.rule.alphaOpt);
  // Indexed by vote count 0 .. k, with a count of 0 giving 1; a count whose tail raises
  // ArithmeticError stays an empty optional.
  r.voteP.resize(static_cast<std::size_t>(k) + 1);
  r.voteP[0] = 1;
  for (std::int32_t s = 1; s <= k; ++s) {
    try {
      r.voteP[static_cast<std::size_t>(s)] = tails.Tail(s, r.rule.alphaOpt);
    } catch (const ArithmeticError&) {
      // Left empty: only a set of p-values with this count raises it.
    }
  }
  r.alphaCritical = RuleCriticalLevel(k, r.rule.kOpt, params.alpha);
  return r;
}

Decision ApplyRule(const ApplyParams& params, std::span<const double> pValues) {
  return ApplyCountRule(RuleForCount(params, CountOf(pValues)), pValues);
}

// Counts above the int32 maximum are clamped to it.
std::int32_t CountOf(std::span<const double> pValues) {
  return static_cast<std::int32_t>(
      std::min<std::size_t>(pValues.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
}

double BinomialCountLevels::LevelAt(double p) const {
  return WilkinsonPValue(rule_.k, rule_.rule.kOpt, p);
}

double BinomialCountLevels::VoteP(std::int32_t c) const {
  // An empty entry is recomputed here under the guard, so its error is raised only when that count
  // is actually asked for.
  if (const std::optional<double>& vote = rule_.voteP[static_cast<std::size_t>(c)]) return *vote;
  // Raises the error the table left out.
  FpEnvironmentGuard fpGuard;
  return BinomialTail(rule_.k, c, rule_.rule.alphaOpt);
}

std::int32_t EffectiveCountLevels::DecidingCount(std::int32_t s) const {
  // Rescales the count by k / tests, rounding half to even: s = 3, k = 10, tests = 4 gives 7.5,
  // which rounds to 8.
  return static_cast<std::int32_t>(RoundHalfEven(static_cast<double>(s) * rule_.k / tests_));
}

double EffectiveCountLevels::VoteP(std::int32_t c) const {
  FpEnvironmentGuard fpGuard;
  return BinomialTail(rule_.k, c, rule_.rule.alphaOpt);
}

Decision DecideByCount(const CountRule& rule, const CountLevels& levels, std::span<const double> pValues) {
  Decision d;
  d.k = CountOf(pValues);
  d.rule = rule.rule;
  d.level = rule.level;
  d.alphaCritical = rule.alphaCritical;
  const std::int32_t kOpt = d.rule.kOpt;
  const double alphaOpt = d.rule.alphaOpt;
  assert(kOpt >= 1 && kOpt <= d.k);

  d.significant = static_cast<std::int32_t>(std::count_if(pValues.begin(), pValues.end(),
                                                          [&](double p) { return p <= alphaOpt; }));
  const std::int32_t deciding = levels.DecidingCount(d.significant);
  d.reject = deciding >= kOpt;

  const double pKth = KthSmallest(pValues, kOpt);
  d.kthSmallest = pKth;
  if (!levels.HasLevelAt()) {
    d.wilkinsonP = 0;
  } else if (pKth == alphaOpt) {
    d.wilkinsonP = d.level;
  } else if (pKth < alphaOpt) {
    d.wilkinsonP = std::min(levels.LevelAt(pKth), d.level);
  } else {
    d.wilkinsonP = std::max(levels.LevelAt(pKth), std::nextafter(d.level, std::numeric_limits<double>::infinity()));
  }

  // A deciding count of 0 gives a vote p-value of 1 without computing a tail.
  d.voteP = deciding == 0 ? 1.0 : levels.VoteP(deciding);
  return d;
}

Decision ApplyCountRule(const CountRule& rule, std::span<const double> pValues) {
  assert(pValues.size() == static_cast<std::size_t>(rule.k));
  return DecideByCount(rule, BinomialCountLevels(rule), pValues);
}

}  // namespace parvolane
