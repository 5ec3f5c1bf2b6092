#pragma once

// Error control across many p-values: the adjustments of R's p.adjust and
// the two of adaFilter, on a vector in memory (AdjustPValues,
// AdaFilterAdjust) and streamed over a table too large to hold
// (AcrossRows), to the same bits.
//
// p.adjust, with n the count of p-values that are not NaN and p_(1) <= ...
// <= p_(n) their order:
//   bonferroni  min(1, n p)
//   holm        min(1, max over l <= j of (n - l + 1) p_(l))     for p = p_(j)
//   BH          min(1, min over l >= j of n / l p_(l))
//   BY          min(1, min over l >= j of q n / l p_(l)),  q = sum 1/i for i = 1 .. n
// Bonferroni and Holm bound the family-wise error rate, BH (Benjamini &
// Hochberg 1995) the false discovery rate for independent or positively
// dependent tests, BY (Benjamini & Yekutieli 2001) the false discovery rate
// under any dependence.
//
// adaFilter (Wang, Gui, Su, Sabatti & Owen, Ann. Statist. 2022) tests many partial-conjunction hypotheses, one a row: each row has a
// selection p-value S and a filter p-value F <= S. A row whose F is above a
// threshold has S above it too and cannot be rejected there, so the
// multiplicity a row pays is the number of rows that pass the filter at its
// own S, A = #{i : F_i <= S}, instead of the count of all rows. With
// S_(1) <= ... <= S_(m):
//   FWER (adafilter-bonferroni)  min over l >= j of min(1, A_l S_(l))
//   FDR  (adafilter-bh)          min over l >= j of min(1, A_l / l S_(l))
// where A_l = #{i : F_i <= S_(l)} >= l, since F_i <= S_i.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace parvolane {

enum class AdjustMethod { None, Bonferroni, Holm, BH, BY, AdaFilterBonferroni, AdaFilterBH };

// Returns the method named, ASCII letters in any case; nothing for another
// name.
//   "holm" -> Holm, "BH" -> BH, "adafilter-bh" -> AdaFilterBH, "fdr" -> nothing
std::optional<AdjustMethod> ParseAdjustMethod(std::string_view name);

// Returns the method's name as ParseAdjustMethod reads it, in lower case.
//   AdaFilterBonferroni -> "adafilter-bonferroni"
std::string_view AdjustMethodName(AdjustMethod method);

// Whether the method needs a filter p-value for every row.
bool IsAdaFilter(AdjustMethod method);

// Returns R's p.adjust(p, method) for none, bonferroni, holm, BH and BY, to
// the bit: each sum, product and quotient is the one R computes, in R's
// order (BH's n / i * p is (n / i) * p; BY's q is summed in long double, as
// R's sum() does, and q * n / i * p runs left to right), and ties among
// equal values are broken as R's cummin and cummax break them (the newer
// wins, which only a zero's sign shows). NaN entries
// are R's NA: they stay as they are and do not count in n. With n <= 1 every
// method returns p unchanged, as R does. Raises std::invalid_argument for an
// adaFilter method (AdaFilterAdjust).
//   {0.01, 0.02, 0.03, 0.5}, BH   -> {0.039999999999999994 three times, 0.5}
//     (4 / 3 * 0.03 rounds one ulp below 4 * 0.01 = 0.04 and decides the first three)
//   {0.01, 0.02, 0.03, 0.5}, holm -> {0.04, 0.06, 0.06, 0.5}
//   {0.01, NaN, 0.03}, bonferroni -> {0.02, NaN, 0.06}
std::vector<double> AdjustPValues(std::span<const double> p, AdjustMethod method);

// ln of the adjusted p-values, by Bonferroni, Holm, BH or BY, of the rows
// whose p-values lie below binary64's normal range, from their logs lnSmall
// (any order), among the n rows with a p-value: the small ones take ranks
// 1 .. lnSmall.size() in the order of their logs. lnNext is ln of the
// adjusted p-value at the next rank (the smallest p-value in the normal
// range; none when there is none), which bounds BH's and BY's minimum over
// the ranks above. Each is exact in the log scale however small, so that
// an adjusted p-value that underflows keeps its meaning; an ln of -inf (an
// exact 0) stays -inf. Raises std::invalid_argument for None or an
// adaFilter method.
//   LnAdjustedSmall(BH, {ln 1e-400, ln 2e-400}, 4, ln 0.5) -> {ln 4e-400, ln 4e-400}
std::vector<long double> LnAdjustedSmall(AdjustMethod method, std::span<const double> lnSmall, std::size_t n,
                                         std::optional<double> lnNext);

// The adjusted p-values of adaFilter and the multiplicity A of every row, in
// the rows' order.
struct AdaFilterAdjusted {
  std::vector<double> adjusted;       // the row's S (a NaN) for a row without one
  std::vector<std::int64_t> number;   // A_i = #{l : F_l <= S_i}; 0 for a row without S
};

// Returns adaFilter's adjustment (FWER or FDR, as above) of the rows with
// selection p-values S and filter p-values F; a row whose S is NaN has no
// p-value and is skipped (its F is not read). A tie among equal S takes the
// value of its last rank. Requires selection.size() == filter.size() and,
// for every other row, 0 <= F <= S (S may exceed 1); raises
// std::invalid_argument otherwise or for a method that is not adaFilter's.
//   S = {0.01, 0.02, 0.5, 0.9}, F = {0.001, 0.002, 0.005, 0.6}
//     A = {3, 3, 3, 4}
//     FWER -> {0.03, 0.06, 1, 1}      (Bonferroni: {0.04, 0.08, 1, 1})
//     FDR  -> {0.03, 0.03, 0.5, 0.9}  (BH: {0.04, 0.04, 0.6666666666666666, 0.9})
AdaFilterAdjusted AdaFilterAdjust(std::span<const double> selection, std::span<const double> filter,
                                  AdjustMethod method);

// One of these adjustments streamed over a table whose rows come twice: the
// first pass adds every row's key (its p-value, or its S for adaFilter,
// with its F), Finish() sorts them, and the second pass looks every row's
// adjusted value up by its key. It holds 16 bytes a row with a key (none
// for Bonferroni, which needs only their count) and nothing for a row
// whose key is NaN, and gives to the bit what AdjustPValues and
// AdaFilterAdjust give for the same rows. Of() changes nothing, so threads
// may share a finished one.
//
// Every adjusted value depends on the key's value alone: a tie group takes
// the value at its last rank (BH, BY, adaFilter) or its first (Holm), and A
// counts the filters at or below the key. So the sorted keys and, for each
// rank, the rank l* whose term decides the minimum (the maximum for Holm)
// with A beside it are enough; Of() finds the key's rank and recomputes the
// term at l* with the vector functions' arithmetic. Growing by realloc, a
// large block is remapped rather than copied, so adding never holds two
// copies of the rows, and its room for more is in pages not yet written.
//
// A call out of order, a negative key or a filter out of place is a fault of
// the caller: it raises std::invalid_argument, which DescribeError reports
// as an internal error.
//   AcrossRows rows(AdjustMethod::BH);
//   for (row : table) rows.Add(row.p);
//   rows.Finish();
//   for (row : table) print(row, rows.Of(row.p).p);
class AcrossRows {
 public:
  // Raises std::invalid_argument for None.
  explicit AcrossRows(AdjustMethod method);
  ~AcrossRows();
  AcrossRows(AcrossRows&&) noexcept;
  AcrossRows& operator=(AcrossRows&&) noexcept;
  AcrossRows(const AcrossRows&) = delete;
  AcrossRows& operator=(const AcrossRows&) = delete;

  // Adds a row: key NaN adds nothing. Requires key >= 0 otherwise (the tie
  // rules above need it) and, for adaFilter, 0 <= filter <= key; without
  // adaFilter filter must be NaN.
  // Raises std::invalid_argument when these fail or after Finish(), and a
  // UsageError for the 2^32-th row with a key.
  void Add(double key, double filter = std::numeric_limits<double>::quiet_NaN());

  // Ends the first pass. Raises std::invalid_argument when called twice.
  void Finish();

  struct Adjusted {
    double p;             // the adjusted p-value; key itself when key is NaN
    std::int64_t number;  // A for adaFilter, 0 otherwise
  };
  // Returns the adjustment of the row whose key is key, with -0 and +0 kept
  // apart as R keeps them. Raises std::invalid_argument before Finish() or
  // for a key never added (except with Bonferroni, which keeps no keys).
  Adjusted Of(double key) const;

  // The rows added with a key.
  std::size_t Count() const { return count_; }

  // out[i] = Of(keys[i]) for every i, bit for bit, for a block of rows at
  // once: the lookups are made in key order, each walking on from the last,
  // so that a block of a large table costs a sort of the block instead of a
  // cache miss at nearly every step of a binary search per row. Requires
  // out.size() == keys.size(); NaN keys give {NaN, 0} as Of.
  void OfEach(std::span<const double> keys, std::span<Adjusted> out) const;

 private:
  struct FreeBlock {
    void operator()(std::uint64_t* block) const noexcept;
  };
  using Block = std::unique_ptr<std::uint64_t[], FreeBlock>;

  void Grow();
  double Term(std::size_t rank, double key) const;

  AdjustMethod method_;
  bool finished_ = false;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;  // of both blocks while rows are added
  // The keys' bit patterns, -0 stored as +0: non-negative doubles order as
  // their patterns do. Sorted by Finish().
  Block keys_;
  // adaFilter: the filters' bit patterns (-0 as +0) while rows are added.
  // After Finish(), for each rank: l* in the upper 32 bits and, for
  // adaFilter, A in the lower. Every rank of a tie group holds the same.
  Block ranks_;
  double harmonic_ = 0;  // BY's q
};

}  // namespace parvolane
