#include "stats/adjust.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/charconv.h"
#include "core/errors.h"
#include "core/extended.h"

// Every adjusted p-value is binary64 arithmetic, the same bits on every
// processor, but for BY's harmonic number, summed in Extended (see
// HarmonicNumber) so that it too keeps its x86-64 bits. The logs of the
// adjusted values below binary64's range (LnAdjustedSmall) are long double
// sums of logs, the x87 format or binary128, whose one rounding to binary64
// agrees to the last bit or so.
namespace parvolane {

namespace {

struct MethodName {
  AdjustMethod method;
  std::string_view name;
};

constexpr std::array<MethodName, 7> MethodNames{{
    {AdjustMethod::None, "none"},
    {AdjustMethod::Bonferroni, "bonferroni"},
    {AdjustMethod::Holm, "holm"},
    {AdjustMethod::BH, "bh"},
    {AdjustMethod::BY, "by"},
    {AdjustMethod::AdaFilterBonferroni, "adafilter-bonferroni"},
    {AdjustMethod::AdaFilterBH, "adafilter-bh"},
}};

// The most rows with a key AcrossRows takes: a rank and A share 64 bits.
constexpr std::size_t MaxKeyedRows = 0xFFFFFFFFu;

// R's pmin(1, x): x replaces 1 only when it is smaller, so x = 1 and a zero
// keep their own bits.
double AtMostOne(double x) { return x < 1 ? x : 1; }

// R's cummin and cummax keep the newer of two equal values; only the sign
// of a zero can tell them apart.
double NewerMin(double running, double x) { return running < x ? running : x; }
double NewerMax(double running, double x) { return running > x ? running : x; }

// BY's q = sum(1/(1:n)): each 1/i a double, summed as R's sum() of doubles
// accumulates on x86-64, in the x87 format, and rounded to double once at
// the end. Summed in Extended rather than long double so that q keeps those
// bits where long double is another format: a binary128 sum (ARM64, and
// R's own there) rounds to a different double for about 3 in 10 counts
// above a thousand.
double HarmonicNumber(std::size_t n) {
  Extended sum = 0;
  for (std::size_t i = 1; i <= n; ++i) sum = ExtAdd(sum, 1.0 / static_cast<double>(i));
  return Dbl(sum);
}

// The term of the rank-th smallest key p (rank from 1) among n: the
// quantity whose running minimum (maximum for Holm) is the adjusted value.
// number is A at that rank for adaFilter.
double Term(AdjustMethod method, std::size_t n, std::size_t rank, double p, double harmonic, std::size_t number) {
  const auto nd = static_cast<double>(n);
  const auto rankd = static_cast<double>(rank);
  switch (method) {
    case AdjustMethod::Holm:
      return static_cast<double>(n + 1 - rank) * p;
    case AdjustMethod::BH:
      return nd / rankd * p;
    case AdjustMethod::BY:
      return harmonic * nd / rankd * p;
    case AdjustMethod::AdaFilterBonferroni:
      return static_cast<double>(number) * p;
    case AdjustMethod::AdaFilterBH:
      return static_cast<double>(number) / rankd * p;
    case AdjustMethod::None:
    case AdjustMethod::Bonferroni:
      break;
  }
  return p;
}

// The positions of the values that are not NaN, in order, then stably
// sorted by value: R's order(), whose ties keep their positions.
std::vector<std::size_t> OrderOfValues(std::span<const double> values, bool decreasing) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isnan(values[i])) order.push_back(i);
  }
  if (decreasing) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] > values[b]; });
  } else {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  }
  return order;
}

std::uint64_t BitsOf(double value) { return portable::BitCast<std::uint64_t>(value + 0.0); }  // -0 + 0 is +0
double ValueOf(std::uint64_t bits) { return portable::BitCast<double>(bits); }

}  // namespace

std::optional<AdjustMethod> ParseAdjustMethod(std::string_view name) {
  for (const MethodName& entry : MethodNames) {
    if (entry.name.size() == name.size() &&
        std::equal(name.begin(), name.end(), entry.name.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        })) {
      return entry.method;
    }
  }
  return std::nullopt;
}

std::string_view AdjustMethodName(AdjustMethod method) {
  for (const MethodName& entry : MethodNames) {
    if (entry.method == method) return entry.name;
  }
  return {};
}

bool IsAdaFilter(AdjustMethod method) {
  return method == AdjustMethod::AdaFilterBonferroni || method == AdjustMethod::AdaFilterBH;
}

std::vector<double> AdjustPValues(std::span<const double> p, AdjustMethod method) {
  if (IsAdaFilter(method)) throw std::invalid_argument("AdjustPValues: adaFilter needs filter p-values");
  std::vector<double> adjusted(p.begin(), p.end());
  if (method == AdjustMethod::None) return adjusted;
  // Holm runs up the increasing order; BH and BY down the decreasing one,
  // where R's i = lp:1 is the rank.
  const bool decreasing = method == AdjustMethod::BH || method == AdjustMethod::BY;
  const std::vector<std::size_t> order = OrderOfValues(p, decreasing);
  const std::size_t n = order.size();
  if (n <= 1) return adjusted;
  switch (method) {
    case AdjustMethod::Bonferroni:
      for (const std::size_t i : order) adjusted[i] = AtMostOne(static_cast<double>(n) * p[i]);
      break;
    case AdjustMethod::Holm: {
      double running = -std::numeric_limits<double>::infinity();
      for (std::size_t r = 0; r < n; ++r) {
        running = NewerMax(running, Term(method, n, r + 1, p[order[r]], 0, 0));
        adjusted[order[r]] = AtMostOne(running);
      }
      break;
    }
    case AdjustMethod::BH:
    case AdjustMethod::BY: {
      const double harmonic = method == AdjustMethod::BY ? HarmonicNumber(n) : 0;
      double running = std::numeric_limits<double>::infinity();
      for (std::size_t r = 0; r < n; ++r) {
        running = NewerMin(running, Term(method, n, n - r, p[order[r]], harmonic, 0));
        adjusted[order[r]] = AtMostOne(running);
      }
      break;
    }
    default:
      break;
  }
  return adjusted;
}

std::vector<long double> LnAdjustedSmall(AdjustMethod method, std::span<const double> lnSmall, std::size_t n,
                                         std::optional<double> lnNext) {
  if (method == AdjustMethod::None || IsAdaFilter(method)) {
    throw std::invalid_argument("LnAdjustedSmall: Bonferroni, Holm, BH or BY only");
  }
  const std::size_t m = lnSmall.size();
  std::vector<std::size_t> order(m);
  for (std::size_t i = 0; i < m; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lnSmall[a] < lnSmall[b]; });
  std::vector<long double> adjusted(m);
  const long double lnN = std::log(static_cast<long double>(n));
  // The terms of AdjustPValues in the log scale; the cap at 1 is ln 0.
  const auto capped = [](long double ln) { return std::min(ln, 0.0L); };
  switch (method) {
    case AdjustMethod::Bonferroni:
      for (std::size_t i = 0; i < m; ++i) adjusted[i] = capped(lnN + lnSmall[i]);
      break;
    case AdjustMethod::Holm: {
      long double running = -std::numeric_limits<long double>::infinity();
      for (std::size_t r = 0; r < m; ++r) {
        running = std::max(running, std::log(static_cast<long double>(n - r)) + lnSmall[order[r]]);
        adjusted[order[r]] = capped(running);
      }
      break;
    }
    case AdjustMethod::BH:
    case AdjustMethod::BY: {
      const long double lnHarmonic =
          method == AdjustMethod::BY ? std::log(static_cast<long double>(HarmonicNumber(n))) : 0.0L;
      long double running = lnNext ? static_cast<long double>(*lnNext) : std::numeric_limits<long double>::infinity();
      for (std::size_t r = m; r-- > 0;) {
        running = std::min(running, lnHarmonic + lnN - std::log(static_cast<long double>(r + 1)) + lnSmall[order[r]]);
        adjusted[order[r]] = capped(running);
      }
      break;
    }
    default:
      break;
  }
  return adjusted;
}

AdaFilterAdjusted AdaFilterAdjust(std::span<const double> selection, std::span<const double> filter,
                                  AdjustMethod method) {
  if (!IsAdaFilter(method)) throw std::invalid_argument("AdaFilterAdjust: not an adaFilter method");
  if (selection.size() != filter.size()) {
    throw std::invalid_argument("AdaFilterAdjust: selection and filter differ in length");
  }
  AdaFilterAdjusted result{std::vector<double>(selection.begin(), selection.end()),
                           std::vector<std::int64_t>(selection.size(), 0)};
  const std::vector<std::size_t> order = OrderOfValues(selection, false);
  const std::size_t m = order.size();
  std::vector<double> filters;
  filters.reserve(m);
  for (const std::size_t i : order) {
    if (!(filter[i] >= 0 && filter[i] <= selection[i])) {
      throw std::invalid_argument("AdaFilterAdjust: a filter p-value outside [0, S] in row " + std::to_string(i + 1));
    }
    filters.push_back(filter[i]);
  }
  std::sort(filters.begin(), filters.end());

  // A at every rank, the filters at or below S_(j) counted by one merge.
  std::vector<std::size_t> number(m);
  std::size_t passed = 0;
  for (std::size_t j = 0; j < m; ++j) {
    const double s = selection[order[j]];
    while (passed < m && filters[passed] <= s) ++passed;
    number[j] = passed;
  }
  double running = std::numeric_limits<double>::infinity();
  for (std::size_t j = m; j-- > 0;) {
    const std::size_t row = order[j];
    running = NewerMin(running, AtMostOne(Term(method, m, j + 1, selection[row], 0, number[j])));
    result.adjusted[row] = running;
    result.number[row] = static_cast<std::int64_t>(number[j]);
  }
  return result;
}

// ---------------------------------------------------------------- AcrossRows

void AcrossRows::FreeBlock::operator()(std::uint64_t* block) const noexcept { std::free(block); }

AcrossRows::AcrossRows(AdjustMethod method) : method_(method) {
  if (method == AdjustMethod::None) throw std::invalid_argument("AcrossRows: no adjustment to make");
}

AcrossRows::~AcrossRows() = default;
AcrossRows::AcrossRows(AcrossRows&&) noexcept = default;
AcrossRows& AcrossRows::operator=(AcrossRows&&) noexcept = default;

namespace {

// Resizes a block with realloc: glibc serves a large block with its own
// mapping and grows it with mremap, so no copy of the rows is ever held
// beside them, and the pages of capacity not yet written cost nothing.
template <typename Block>
void Reallocate(Block& block, std::size_t size) {
  void* grown = std::realloc(block.get(), std::max<std::size_t>(size, 1) * sizeof(std::uint64_t));
  if (grown == nullptr) throw std::bad_alloc();
  block.release();
  block.reset(static_cast<std::uint64_t*>(grown));
}

}  // namespace

void AcrossRows::Grow() {
  const std::size_t capacity = std::min(MaxKeyedRows, std::max<std::size_t>(capacity_ * 2, 4096));
  if (method_ != AdjustMethod::Bonferroni) Reallocate(keys_, capacity);
  if (IsAdaFilter(method_)) Reallocate(ranks_, capacity);
  capacity_ = capacity;
}

void AcrossRows::Add(double key, double filter) {
  if (finished_) throw std::invalid_argument("AcrossRows: a row added after Finish()");
  const bool ada = IsAdaFilter(method_);
  if (std::isnan(key)) return;
  if (!(key >= 0)) throw std::invalid_argument("AcrossRows: a negative key");
  if (ada ? !(filter >= 0 && filter <= key) : !std::isnan(filter)) {
    throw std::invalid_argument(ada ? "AcrossRows: a filter p-value outside [0, key]"
                                    : "AcrossRows: a filter p-value without adaFilter");
  }
  if (count_ == MaxKeyedRows) {
    throw UsageError("more than 4294967295 rows with a p-value cannot be adjusted together");
  }
  if (count_ == capacity_) Grow();
  if (method_ != AdjustMethod::Bonferroni) keys_[count_] = BitsOf(key);
  if (ada) ranks_[count_] = BitsOf(filter);
  ++count_;
}

void AcrossRows::Finish() {
  if (finished_) throw std::invalid_argument("AcrossRows: Finish() called twice");
  finished_ = true;
  const std::size_t m = count_;
  if (method_ == AdjustMethod::Bonferroni) return;
  // Back to the rows' size: a shrinking mremap hands the tail back at once.
  Reallocate(keys_, m);
  const bool ada = IsAdaFilter(method_);
  if (ada) Reallocate(ranks_, m);
  capacity_ = m;
  std::uint64_t* const keys = keys_.get();
  std::sort(keys, keys + m);
  if (m == 0 || (!ada && m == 1)) return;  // p.adjust leaves one p-value as it is

  if (ada) {
    // A_j = #{i : F_i <= S_(j)} >= j, so by the time A_j is known the merge
    // has read past slot j - 1 of the sorted filters, which takes A_j.
    std::uint64_t* const filters = ranks_.get();
    std::sort(filters, filters + m);
    std::size_t passed = 0;
    for (std::size_t j = 0; j < m; ++j) {
      while (passed < m && filters[passed] <= keys[j]) ++passed;
      assert(passed > j);
      filters[j] = passed;
    }
  } else {
    Reallocate(ranks_, m);
    if (method_ == AdjustMethod::BY) harmonic_ = HarmonicNumber(m);
  }

  // Within a tie group the terms fall with the rank (n / l, A / l and n - l
  // + 1 fall, the key is the same), so a group's minimum is at its last
  // rank and Holm's maximum at its first; a later group replaces l* only
  // with a strictly better term, and an equal one has the same bits.
  std::uint64_t* const ranks = ranks_.get();
  const auto number = [&](std::size_t j) -> std::size_t { return ada ? ranks[j] & 0xFFFFFFFFu : 0; };
  const auto term = [&](std::size_t j) {
    return parvolane::Term(method_, m, j + 1, ValueOf(keys[j]), harmonic_, number(j));
  };
  const auto record = [&](std::size_t first, std::size_t last, std::size_t best) {
    for (std::size_t j = first; j <= last; ++j) ranks[j] = (std::uint64_t{best} << 32) | number(j);
  };
  if (method_ == AdjustMethod::Holm) {
    double running = 0;
    std::size_t best = 0;
    for (std::size_t first = 0, last = 0; first < m; first = last + 1) {
      last = first;
      while (last + 1 < m && keys[last + 1] == keys[first]) ++last;
      const double t = term(first);
      if (first == 0 || t > running) running = t, best = first;
      record(first, last, best);
    }
  } else {
    double running = 0;
    std::size_t best = 0;
    for (std::size_t last = m - 1, first = 0;; last = first - 1) {
      first = last;
      while (first > 0 && keys[first - 1] == keys[last]) --first;
      const double t = term(last);
      if (last == m - 1 || t < running) running = t, best = last;
      record(first, last, best);
      if (first == 0) break;
    }
  }
}

AcrossRows::Adjusted AcrossRows::Of(double key) const {
  if (!finished_) throw std::invalid_argument("AcrossRows: Of() before Finish()");
  if (std::isnan(key)) return {key, 0};
  const std::size_t m = count_;
  const bool ada = IsAdaFilter(method_);
  if (method_ == AdjustMethod::Bonferroni) return {m <= 1 ? key : AtMostOne(static_cast<double>(m) * key), 0};
  const std::uint64_t* const keys = keys_.get();
  const std::uint64_t bits = BitsOf(key);
  const std::uint64_t* const found = std::lower_bound(keys, keys + m, bits);
  if (found == keys + m || *found != bits) throw std::invalid_argument("AcrossRows: a key that was not added");
  if (!ada && m <= 1) return {key, 0};
  const std::uint64_t packed = ranks_[static_cast<std::size_t>(found - keys)];
  const auto best = static_cast<std::size_t>(packed >> 32);
  return {AtMostOne(Term(best, key)), ada ? static_cast<std::int64_t>(packed & 0xFFFFFFFFu) : 0};
}

void AcrossRows::OfEach(std::span<const double> keys, std::span<Adjusted> out) const {
  if (!finished_) throw std::invalid_argument("AcrossRows: OfEach() before Finish()");
  const std::size_t m = count_;
  const bool ada = IsAdaFilter(method_);
  if (method_ == AdjustMethod::Bonferroni || (!ada && m <= 1)) {
    for (std::size_t i = 0; i < keys.size(); ++i) out[i] = Of(keys[i]);
    return;
  }
  thread_local std::vector<std::pair<std::uint64_t, std::size_t>> order;
  order.clear();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (std::isnan(keys[i])) {
      out[i] = {keys[i], 0};
    } else {
      order.emplace_back(BitsOf(keys[i]), i);
    }
  }
  std::sort(order.begin(), order.end());
  const std::uint64_t* const sorted = keys_.get();
  const std::uint64_t* const end = sorted + m;
  const std::uint64_t* at = sorted;  // every sorted key before it is below the keys still to find
  for (const auto& [bits, i] : order) {
    // Gallop from the last place, then search the stretch found.
    const std::uint64_t* lo = at;
    const std::uint64_t* hi = at;
    std::size_t step = 1;
    while (hi < end && *hi < bits) {
      lo = hi + 1;
      hi = static_cast<std::size_t>(end - hi) > step ? hi + step : end;
      step *= 2;
    }
    at = std::lower_bound(lo, hi, bits);
    if (at == end || *at != bits) throw std::invalid_argument("AcrossRows: a key that was not added");
    const std::uint64_t packed = ranks_[static_cast<std::size_t>(at - sorted)];
    const auto best = static_cast<std::size_t>(packed >> 32);
    out[i] = {AtMostOne(Term(best, keys[i])), ada ? static_cast<std::int64_t>(packed & 0xFFFFFFFFu) : 0};
  }
}

// The term at rank best, from the key itself when best is in its own tie
// group: the value is the same, and a zero keeps its sign, as it does in R's
// running minimum, which takes the newer of two equal values.
double AcrossRows::Term(std::size_t best, double key) const {
  const double atBest = ValueOf(keys_[best]);
  const std::size_t number = IsAdaFilter(method_) ? ranks_[best] & 0xFFFFFFFFu : 0;
  return parvolane::Term(method_, count_, best + 1, atBest == key ? key : atBest, harmonic_, number);
}

}  // namespace parvolane
