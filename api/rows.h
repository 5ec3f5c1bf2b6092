#pragma once

// A table's rows, each its own set of p-values (a gene table: one gene a
// row, one study a column), decided a batch at a time by every front end
// alike: the companion's apply --rows and the Python and R apply_rows. A
// batch bounds the outcomes held at once; the rule of each count is searched
// once for the whole table, independently or under an equicorrelation.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "api/dependence.h"
#include "api/parvolane.h"
#include "data/pvalue_reader.h"

namespace parvolane::api {

class TableApplier {
 public:
  // Decides rows under model, or independently without one; raises the
  // UsageError of DependentRowApplier for a model other than an
  // equicorrelation. Rows are decided on up to `threads` threads; the
  // outcomes do not depend on their number.
  TableApplier(const ApplyRequest& request, const std::optional<DependenceRequest>& model, unsigned threads);

  // The model as applied; none without a model.
  const std::optional<DependenceAnswer>& dependence() const noexcept { return dependence_; }

  // Decides one batch, replacing the outcomes: outcome(i) and
  // levelIndependent(i) are row i's once decided(begin, end) is called for
  // the piece [begin, end) holding it, on the thread that decided it (pieces
  // finish in any order). Raises as RowApplier::Decide, with the row's line.
  void Decide(std::span<const PValueRow> rows, const RowApplier::PieceDecided& decided = {});

  const RowOutcome& outcome(std::size_t i) const { return outcomes_[i]; }
  // The binomial level of row i's rule under a model; none without a model
  // or without a decision.
  std::optional<double> levelIndependent(std::size_t i) const {
    if (!dependent_ || !outcomes_[i].decision) return std::nullopt;
    return levelIndependent_[i];
  }

 private:
  std::optional<RowApplier> independent_;
  std::optional<DependentRowApplier> dependent_;
  std::optional<DependenceAnswer> dependence_;
  std::vector<RowOutcome> outcomes_;
  std::vector<double> levelIndependent_;
};

// Decides a whole table batch by batch with applier. next(batch) puts the
// next rows into batch (a vector it may resize or swap) and returns how many
// of them there are, fewer than batchRows for the last batch;
// decided(rows, begin, end) runs on the deciding threads for each piece of
// the batch rows once its outcomes are in; done(rows) runs on the calling
// thread after each batch, in order. Returns after the first batch shorter
// than batchRows; next, decided and done may raise to stop sooner.
//   DecideInBatches(applier, 8192, read, format, write)
template <typename Next, typename Decided, typename Done>
void DecideInBatches(TableApplier& applier, std::size_t batchRows, Next next, Decided decided, Done done) {
  std::vector<PValueRow> batch;
  for (;;) {
    const std::size_t count = next(batch);
    const std::span<const PValueRow> rows(batch.data(), count);
    applier.Decide(rows, [&](std::size_t begin, std::size_t end) { decided(rows, begin, end); });
    done(rows);
    if (count < batchRows) return;
  }
}

}  // namespace parvolane::api
