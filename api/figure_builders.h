#pragma once

// The data of the answers' pictures (api/figure_data.h), built from the
// answers: every number a picture states is the answer's own, and the level
// curves are those of the model the answer was searched under (the binomial
// tail under independence, the equicorrelated level under a common
// correlation, the share of the answer's own draws under a simulated
// correlation matrix).
//
// Errors: FigureDataError for data a picture cannot be made of; under a
// model, what the model's levels raise.

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "api/dependence.h"
#include "api/figure_data.h"
#include "api/parvolane.h"
#include "api/replies.h"

namespace parvolane::api {

// Returns the k' whose curves the level-curves picture draws, ascending:
// every k' = 1 .. k when k <= 12 (twelve curves still tell apart by colour,
// dash and marker); otherwise 1, the optimum's kOpt with its four neighbours
// on each side, and k. kOpt = 0 (no rule) centres the neighbours on 1.
// Raises FigureDataError when k < 1.
//   (10, 3)  -> 1, 2, ..., 10
//   (200, 3) -> 1, 2, ..., 7, 200
//   (1029, 152) -> 1, 148, 149, ..., 156, 1029
std::vector<std::int32_t> LevelCurveKPrimes(std::int32_t k, std::int32_t kOpt);

// The lowest level drawn: four decades below alpha's decade (1e-6 for alpha
// = 0.05). The picture is about where each curve crosses alpha and how
// steeply it does; the curves go on falling to levels such as 1e-4000, which
// underflow to 0 and have no place on a log axis, and an axis reaching them
// would squeeze everything near alpha into a sliver. Raises FigureDataError
// unless 0 < alpha < 1.
//   LevelFloor(0.05) -> 1e-6    LevelFloor(0.01) -> 1e-6    LevelFloor(1e-8) -> 1e-12
double LevelFloor(double alpha);

// The range the detail panel's linear alpha' axis spans for curves that
// climb over [lo, hi], with the grid step precis: the drawing's choice (its
// ticks' range), asked for so that the curves are sampled over the whole
// axis. plot::DetailAlphaRange is the pictures' own.
using DetailRange = std::function<std::pair<double, double>(double lo, double hi, double precis)>;

// Returns the level curves of a search's answer under independence, each
// - sampled over alpha' = precis .. 1 at points chosen so that each drawn
//   segment is straight to the eye on log axes (denser where the curve bends
//   or climbs fast; no segment longer than 2.5 % of the axes), cut off where
//   it lies below the floor, and evaluated to the bits of the search's
//   BinomialTail;
// - marked at its own grid rule SearchOptimum({alpha, k, k', 0, precis}),
//   the search's value to the bit (no mark when that k' has no rule below
//   alpha);
// for the k' of kps (empty: LevelCurveKPrimes(k, kOpt)). With k > 12 the
// curves of the optimum's neighbours are sampled again for a linear axis
// over detailRange(lo, hi, precis), where lo is where the first of them
// leaves the floor and hi where the last reaches one half.
// Raises FigureDataError when k lies outside 1 .. LargestSearchTests, alpha
// or precis outside (0, 1), or a k' of kps outside 1 .. k.
LevelCurvesData LevelCurvesOf(const SearchAnswer& answer, const DetailRange& detailRange,
                              std::vector<std::int32_t> kps = {});

// The same under the answer's dependence model (model is the request the
// answer was computed for: a simulated matrix's curves use its draws, the
// same simulations and seed). The curves are the model's levels: sampled as
// above under a common correlation; under a simulated matrix taken from one
// run of the draws at 241 points evenly spread on the axis and at every
// curve's mark. Each curve's mark is the model's grid rule for that k'.
LevelCurvesData LevelCurvesOf(const SearchReply& reply, const DependenceRequest& model,
                              const DetailRange& detailRange, std::vector<std::int32_t> kps = {});

// The rules picture's data: each row's grid rule and critical level, and the
// powers with an effect model.
RulesData RulesOf(const RulesAnswer& answer);
RulesData RulesOf(const RulesReply& reply);

// The p-values picture's data: the decision as the answer took it.
PValuesData PValuesOf(const ApplyRequest& request, const Decision& decision, std::span<const double> pValues);
PValuesData PValuesOf(const ApplyReply& reply, std::span<const double> pValues);

// The replication profile of an answer with one (request.profile).
ProfileData ProfileOf(const ApplyReply& reply);

}  // namespace parvolane::api
