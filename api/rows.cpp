/*
 * Builds one applier per table, dependent under a model and independent otherwise, and sends every
 * batch to that one.
 */
#include "api/rows.h"

namespace parvolane::api {

TableApplier::TableApplier(const ApplyRequest& request, const std::optional<DependenceRequest>& model,
                           unsigned threads) {
  if (model) {
    dependent_.emplace(request, *model, threads);
    dependence_ = dependent_->dependence();
  } else {
    independent_.emplace(request, threads);
  }
}

void TableApplier::Decide(std::span<const PValueRow> rows, const RowApplier::PieceDecided& decided) {
  if (dependent_) {
    // Only this route is given levelIndependent_, so that vector stays untouched when there is no
    // model.
    dependent_->Decide(rows, outcomes_, levelIndependent_, decided);
  } else {
    independent_->Decide(rows, outcomes_, decided);
  }
}

}  // namespace parvolane::api
