/*
 * Resolves a dependence request into one of four routes and runs the search, the rules table or
 * the decision under that route. The routes are independence, an equicorrelation, levels simulated
 * from a correlation matrix, or an effective number of tests. Each entry point calls Resolve
 * first, which checks the options and fills a Model. The independent route hands the whole request
 * to Search, Rules or Apply. The dependent routes build the nulls' GridLevels with NullLevelsFor
 * (u - 1 sure effects set aside), search the rule on them, then shift kOpt back onto all k tests.
 * DependentRowApplier finds and caches one rule per count k in row order, then decides the rows in
 * parallel.
 */
#include "api/dependence.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>

#include "api/log_figures.h"
#include "api/search_context.h"
#include "core/number_text.h"
#include "core/parallel.h"
#include "stats/apply.h"
#include "stats/critical.h"
#include "stats/model_search.h"
#include "stats/power.h"
#include "stats/rules.h"

namespace parvolane::api {
namespace {

// hardware_concurrency may return 0 when the count is unknown; max keeps at least one thread.
unsigned Threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// The model resolved: which route, with what.
struct Model {
  // Set by Resolve, and it decides which of the members below are filled.
  enum class Route { Independent, Equicorrelated, Simulated, Meff } route = Route::Independent;
  DependenceAnswer answer;
  Equicorrelation equi;
  SimulationPlan plan;
  // Points into the DependenceRequest passed to Resolve, so the Model must not outlive that
  // request.
  const CorrelationMatrix* matrix = nullptr;  // Simulated: the request's
  // Read by DependentStoufferPower. The simulated route sums every matrix entry, and the
  // equicorrelated routes use the closed form in Resolve.
  double sumOfR = 0;  // ones' R ones
  // Filled only on the Meff route, from the user's number or from the matrix's eigenvalues.
  std::optional<double> meff;
};

// Checks the model's options against each other and against k (the number
// of tests; 0 when only the matrix knows it) and chooses the route.
Model Resolve(const DependenceRequest& request, std::int32_t k, bool apply) {
  const int sides = request.twoSided ? 2 : 1;
  // The conflicts are checked in this order, so a request with several of them is told about the
  // first one only.
  if (request.rho && request.correlation) {
    throw UsageError(Argument::Rho, "and a correlation matrix set the same thing; give one of them");
  }
  if (request.meff && request.meffMethod) {
    throw UsageError(Argument::Meff, "and an effective-number method set the same thing; give one of them");
  }
  if (request.meff && (request.rho || request.correlation)) {
    throw UsageError(Argument::Meff, "is a model of its own; give it without a correlation");
  }
  if (request.meffMethod && !request.correlation) {
    throw UsageError(Argument::MeffMethod, "needs a correlation matrix");
  }
  // apply is false for search and rules, and in the row applier's constructor, so an effective
  // number reaches only DependentApply.
  if ((request.meff || request.meffMethod) && !apply) {
    throw UsageError(Argument::Meff, "applies to observed p-values only");
  }
  // The negated range also rejects NaN, because every comparison with NaN is false. Rho 0 passes
  // and rho 1 fails.
  if (request.rho && !(request.rho >= 0 && request.rho < 1)) {
    throw UsageError(Argument::Rho, "must lie in [0, 1), got " + Shortest(*request.rho));
  }
  // Negated as for rho, so the bounds FewestSimulations and MostSimulations are inclusive. The
  // message spells out their values.
  if (request.simulations && !(*request.simulations >= FewestSimulations && *request.simulations <= MostSimulations)) {
    throw UsageError(Argument::Simulations, "must lie between 1000 and 100000000, got " +
                                                std::to_string(*request.simulations));
  }

  Model model;
  if (request.correlation) {
    const CorrelationMatrix& matrix = *request.correlation;
    // k 0 means the caller does not know the count, and the matrix supplies it. With tests 10 and
    // a 12 x 12 matrix this is an InputError.
    if (k != 0 && matrix.k != k) {
      throw InputError("the correlation matrix is " + std::to_string(matrix.k) + " x " + std::to_string(matrix.k) +
                       " but there are " + std::to_string(k) + " tests.");
    }
    k = matrix.k;
  }
  // A matrix is simulated unless an effective-number method is given or the matrix carries a
  // common correlation.
  const bool simulated = request.correlation && !request.meffMethod && !request.correlation->commonCorrelation;
  if (!simulated && (request.simulations || request.seed)) {
    throw UsageError(request.simulations ? Argument::Simulations : Argument::Seed,
                     "applies only to a correlation matrix whose levels are simulated (not all its correlations equal)");
  }

  // The Meff route returns before sides, k or plan are set; only method and meff describe it.
  if (request.meff || request.meffMethod) {
    model.route = Model::Route::Meff;
    model.answer.model = DependenceAnswer::Model::Meff;
    if (request.meff) {
      model.meff = *request.meff;
      model.answer.method = "user";
    } else {
      model.meff = EffectiveTests(request.correlation->eigenvalues, *request.meffMethod);
      model.answer.method = MeffMethodName(*request.meffMethod);
    }
    return model;
  }
  if (simulated) {
    const CorrelationMatrix& matrix = *request.correlation;
    model.route = Model::Route::Simulated;
    model.answer.model = DependenceAnswer::Model::Correlation;
    model.answer.k = matrix.k;
    model.answer.sides = sides;
    // Without options these are DefaultSimulations (100000) and DefaultSeed (1). They are stored
    // in the answer so the plans below reuse the same values.
    model.answer.simulations = request.simulations.value_or(DefaultSimulations);
    model.answer.seed = request.seed.value_or(DefaultSeed);
    // Built once from the full k x k matrix; DependentRules reuses it for power on all k tests.
    model.plan = PlanSimulation(matrix.values, matrix.k, sides, model.answer.simulations, model.answer.seed);
    model.matrix = &matrix;
    // Sums all k * k entries, including the diagonal ones.
    for (const double v : matrix.values) model.sumOfR += v;
    return model;
  }
  // Rho comes from the explicit rho, otherwise from the matrix's common correlation, otherwise it
  // is 0 when neither is given.
  const double rho = request.rho ? *request.rho : request.correlation ? *request.correlation->commonCorrelation : 0.0;
  // Only exactly 0 takes the independent route. A matrix whose common correlation is 0 resolves
  // here too.
  model.route = rho == 0 ? Model::Route::Independent : Model::Route::Equicorrelated;
  model.answer.model = DependenceAnswer::Model::Equicorrelation;
  model.answer.rho = rho;
  model.answer.sides = sides;
  // k may still be 0 here; DependentSearch and DependentRules overwrite equi.k once the count is
  // known.
  model.equi = {k, rho, sides};
  // The k diagonal ones plus k(k-1) off-diagonal entries of rho. For k = 10 and rho = 0.3 this is
  // 10 * (1 + 9 * 0.3) = 37.
  model.sumOfR = k * (1 + (k - 1.0) * rho);
  return model;
}

// The grid's levels of a dependent model for k tests.
std::unique_ptr<GridLevels> LevelsFor(const Model& model, std::int32_t k, const GridRange& grid, double precis) {
  if (model.route == Model::Route::Simulated) {
    // The simulated grid counts levels only for m in grid.mLow .. grid.mHigh. Its plan is the one
    // for all k tests, so k is not used here.
    return std::make_unique<SimulatedGrid>(model.plan, precis, grid.mLow, grid.mHigh, Threads());
  }
  // The equicorrelation is copied with its k replaced, so the nulls' k - sure tests get their own
  // model.
  Equicorrelation equi = model.equi;
  equi.k = k;
  return std::make_unique<EquicorrelatedGrid>(equi);
}

// The most choices of the sure effects whose levels a correlation matrix's
// replicated rule simulates, each with the whole run of draws.
constexpr std::uint64_t MostSureEffectChoices = 1000;

// Checks that the levels of H0^{u/k} can be found under the model: an
// effective number has no replicated rule, and a correlation matrix allows
// at most MostSureEffectChoices choices of the u - 1 sure effects.
void CheckReplicatedModel(const Model& model, std::int32_t k, std::int32_t u) {
  // With u = 1 there are no sure effects, so any model applies.
  if (u == 1) return;
  if (model.route == Model::Route::Meff) {
    throw UsageError(Argument::Replicated, "does not apply under an effective number of tests");
  }
  // The equicorrelated routes build a single grid for k - sure tests, so only a matrix has choices
  // to count.
  if (model.route != Model::Route::Simulated) return;
  const std::uint64_t choices = SureEffectChoices(k, u);
  if (choices > MostSureEffectChoices) {
    throw UsageError(Argument::Replicated,
                     "under a correlation matrix takes the largest level over the choices of the " +
                         std::to_string(u - 1) + " sure effects among the " + std::to_string(k) +
                         " tests, at most " + std::to_string(MostSureEffectChoices) + "; there are " +
                         std::to_string(choices));
  }
}

// The grid's levels of the nulls of H0^{u/k} (every test for sure = 0):
// the model's for the n = k - sure nulls left once the sure effects are
// set aside. A correlation matrix gives each choice of those effects its
// own nulls' matrix, and the level is the largest of them.
std::unique_ptr<GridLevels> NullLevelsFor(const Model& model, std::int32_t k, std::int32_t sure,
                                          const GridRange& grid, double precis) {
  // Without sure effects, or under an equicorrelation, one grid for k - sure tests is enough.
  if (sure == 0 || model.route != Model::Route::Simulated) return LevelsFor(model, k - sure, grid, precis);
  const std::int32_t n = k - sure;
  // chosen holds the sure effects' indices in increasing order, starting at 0 .. sure - 1.
  std::vector<std::int32_t> chosen(static_cast<std::size_t>(sure));
  for (std::int32_t i = 0; i < sure; ++i) chosen[static_cast<std::size_t>(i)] = i;
  std::vector<SimulationPlan> plans;
  // An n x n row-major buffer, rewritten for each choice.
  std::vector<double> nulls(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  std::vector<std::int32_t> kept;
  for (;;) {
    kept.clear();
    // Walks 0 .. k - 1 against the sorted chosen to collect its complement. With k = 4 and chosen
    // {1}, kept is {0, 2, 3}.
    for (std::int32_t i = 0, c = 0; i < k; ++i) {
      if (c < sure && chosen[static_cast<std::size_t>(c)] == i) {
        ++c;
      } else {
        kept.push_back(i);
      }
    }
    // Copies the rows and columns of the kept tests out of the k x k matrix.
    for (std::size_t r = 0; r < kept.size(); ++r) {
      for (std::size_t c = 0; c < kept.size(); ++c) {
        nulls[r * kept.size() + c] =
            model.matrix->values[static_cast<std::size_t>(kept[r]) * static_cast<std::size_t>(k) +
                                 static_cast<std::size_t>(kept[c])];
      }
    }
    // Every choice gets a plan with the same sides, simulations and seed; only the nulls' matrix
    // differs.
    plans.push_back(PlanSimulation(nulls, n, model.answer.sides, model.answer.simulations, model.answer.seed));
    // The next choice in lexicographic order.
    std::int32_t i = sure - 1;
    while (i >= 0 && chosen[static_cast<std::size_t>(i)] == k - sure + i) --i;
    // Position i can rise at most to k - sure + i. With k = 4 and sure = 2 the order is {0,1}
    // {0,2} {0,3} {1,2} {1,3} {2,3}; after {2,3} no position can rise and the loop ends.
    if (i < 0) break;
    ++chosen[static_cast<std::size_t>(i)];
    // Resets the tail after position i to the smallest increasing run.
    for (std::int32_t j = i + 1; j < sure; ++j) chosen[static_cast<std::size_t>(j)] = chosen[static_cast<std::size_t>(j - 1)] + 1;
  }
  return std::make_unique<LargestSimulatedGrid>(std::move(plans), precis, grid.mLow, grid.mHigh, Threads());
}

// The rule under a model route other than an effective number for the
// count k of a set of p-values, with the grid it was searched on: a fixed
// k' outside 1 .. k (u .. k for H0^{u/k}) or no rule below alpha is a
// NoRuleError. The rule and its grid are those of the nulls (all k tests
// for u = 1); ShiftedRule and SureEffectsLevels carry them to the k tests.
struct SearchedRule {
  // Owns the grid that the rule was searched on; ModelCountLevels is built over it later.
  std::unique_ptr<GridLevels> levels;
  ModelRule rule;
  // u - 1, the number of tests set aside as sure effects.
  std::int32_t sure = 0;
};

SearchedRule ApplicableRule(const Model& model, const ApplyRequest& request, std::int32_t k) {
  // For u = 1 this is 0, and the search is the plain one over all k tests.
  const std::int32_t sure = request.replicated - 1;
  CheckReplicatedKPrime(request.kFixed, k, request.replicated);
  // kFixed 0 means k' is searched and passes this check. With 5 p-values and k' = 6 the result is
  // a NoRuleError.
  if (request.kFixed < 0 || request.kFixed > k) {
    throw NoRuleError("k' = " + std::to_string(request.kFixed) + " cannot be applied to " + std::to_string(k) +
                      " p-values: it must lie between 1 and their count");
  }
  CheckReplicatedModel(model, k, request.replicated);
  // The nulls' search runs on k - sure tests with k' shifted down by sure. With k = 10, u = 3 and
  // k' = 7 it searches 8 tests with k' = 5; a searched k' stays 0.
  const SearchParams params{request.alpha, k - sure, request.kFixed == 0 ? 0 : request.kFixed - sure,
                            request.alphaFixed, request.precision};
  SearchedRule out;
  out.sure = sure;
  out.levels = NullLevelsFor(model, k, sure, ModelGrid(params), request.precision);
  out.rule = ModelRuleFor(params, *out.levels, Threads());
  // kOpt 0 is how the search reports that it found no rule.
  if (out.rule.rule.kOpt == 0) {
    // The message tells a fully fixed rule (k' and alpha' both given) apart from a search.
    throw NoRuleError(request.kFixed != 0 && request.alphaFixed != 0
                          ? "the fixed rule has no level below alpha"
                          : "the search found no rule with a level below alpha");
  }
  return out;
}

// The count rule's rule under a model: what the decision reports of it.
CountRule RuleOfDecision(const ModelRule& rule, std::int32_t k) {
  CountRule out;
  out.k = k;
  out.rule = rule.rule;
  // Called only with rules that passed ApplicableRule's kOpt check; the level is read without a
  // test.
  out.level = *rule.level;
  out.alphaCritical = rule.alphaCritical;
  return out;
}

}  // namespace

DependentSearchAnswer DependentSearch(SearchRequest request, const DependenceRequest& dependence) {
  // Resolve may see tests 0, which it fills from the matrix; apply is false, so meff options are
  // rejected.
  Model model = Resolve(dependence, request.tests, false);
  // Under a rho alone, tests 0 stays 0. The independent route passes it to Search, and a dependent
  // route rejects it just below.
  if (request.tests == 0 && dependence.correlation) request.tests = dependence.correlation->k;
  model.equi.k = request.tests;
  DependentSearchAnswer out;
  out.dependence = model.answer;
  const std::int32_t k = request.tests;
  if (model.route == Model::Route::Independent) {
    // The whole request goes to Search, so every shared figure has the independent search's bits.
    // The binomial level is that same level.
    out.answer = Search(request);
    out.levelIndependent = out.answer.level;
    return out;
  }
  if (k < 1) throw UsageError(Argument::Tests, "must be at least 1 under a dependence model, got " + std::to_string(k));
  // No sure effects for u = 1; otherwise SureEffects derives their count from u and k.
  const std::int32_t sure = request.replicated == 1 ? 0 : SureEffects(request.replicated, k);
  CheckReplicatedKFixed(request.kFixed, request.replicated, k);
  CheckReplicatedModel(model, k, request.replicated);
  SearchAnswer& a = out.answer;
  // Reports the request as asked (all k tests, k' unshifted), while the search below runs on the
  // nulls.
  a.params = {request.alpha, k, request.kFixed, request.alphaFixed, request.precision};
  a.replicated = request.replicated;
  // Under H0^{u/k} the search is that of the nulls, its k' shifted.
  const SearchParams nulls{request.alpha, k - sure, request.kFixed == 0 ? 0 : request.kFixed - sure,
                           request.alphaFixed, request.precision};
  const GridRange grid = ModelGrid(nulls);
  const std::unique_ptr<GridLevels> levels = NullLevelsFor(model, k, sure, grid, request.precision);
  const ModelRule rule = ModelRuleFor(nulls, *levels, Threads());
  a.rule = rule.rule;
  // With no rule, the answer keeps kOpt 0 and has no level or critical level.
  if (a.rule.kOpt == 0) return out;
  // Shifts kOpt back onto all k tests: 5 among the nulls with 2 sure effects becomes 7.
  a.rule.kOpt += sure;
  a.level = rule.level;
  a.alphaCritical = rule.alphaCritical;
  out.levelStdError = rule.levelStdError;
  out.levelIndependent = rule.levelIndependent;
  return out;
}

DependentRulesAnswer DependentRules(RulesRequest request, const DependenceRequest& dependence) {
  // Same resolution as DependentSearch: tests 0 takes the matrix's size, and equi.k is set
  // afterwards.
  Model model = Resolve(dependence, request.tests, false);
  if (request.tests == 0 && dependence.correlation) request.tests = dependence.correlation->k;
  model.equi.k = request.tests;
  const std::int32_t k = request.tests;
  DependentRulesAnswer out;
  out.dependence = model.answer;
  // The independent table: the answer itself under independence, the
  // independence rules beside the model's otherwise.
  const RulesAnswer independent = Rules(request);
  // Under independence each row's binomial level is its own level; the independence columns are
  // filled only for rows that have a rule.
  if (model.route == Model::Route::Independent) {
    out.answer = independent;
    for (const RuleRow& row : independent.rows) {
      DependentRuleRow extra;
      extra.levelIndependent = row.level;
      if (row.rule.kOpt != 0) {
        extra.independentAlphaOpt = row.rule.alphaOpt;
        extra.independentRuleLevel = row.level;
      }
      out.extra.push_back(extra);
    }
    return out;
  }
  const std::int32_t sure = request.replicated == 1 ? 0 : SureEffects(request.replicated, k);
  CheckReplicatedModel(model, k, request.replicated);
  // Under H0^{u/k} the table is that of the nulls, its k' shifted; the
  // power is that of the shifted rules on all k tests.
  const GridRange grid = ModelGrid({request.alpha, k - sure, 0, 0, request.precision});
  // kFixed and alphaFixed are 0, so the grid spans every k' of the table.
  const std::unique_ptr<GridLevels> levels = NullLevelsFor(model, k, sure, grid, request.precision);
  // Each row beside the independence rule of its k', whose level under the
  // model the answer gives too.
  std::vector<double> independentAlphaOpt(independent.rows.size(), 0.0);
  // An entry of 0 marks a row whose independence rule does not exist; otherwise it holds the
  // alpha' at which ModelRuleTable gives that rule's level under the model.
  for (std::size_t i = 0; i < independent.rows.size(); ++i) {
    if (independent.rows[i].rule.kOpt != 0) independentAlphaOpt[i] = independent.rows[i].rule.alphaOpt;
  }
  const std::vector<ModelRuleRow> table =
      ModelRuleTable(request.alpha, request.precision, *levels, independentAlphaOpt, Threads());
  // The equicorrelation's levels are safe to take from several threads; a
  // simulated model's are all counted already.
  const unsigned rowThreads = model.route == Model::Route::Equicorrelated ? Threads() : 1;

  RulesAnswer& a = out.answer;
  a.alpha = request.alpha;
  a.k = k;
  a.precision = request.precision;
  a.replicated = request.replicated;
  a.effect = independent.effect;
  a.rows.resize(table.size());
  out.extra.resize(table.size());
  // Table row i is the nulls' k' = i + 1, reported as kp = i + 1 + sure. With sure 2, row 0 is kp
  // 3.
  for (std::size_t i = 0; i < table.size(); ++i) {
    const ModelRule& rule = table[i].model;
    RuleRow& row = a.rows[i];
    row.kp = static_cast<std::int32_t>(i + 1) + sure;
    row.rule = rule.rule;
    // A kOpt of 0 is left unshifted so it still marks a row without a rule.
    if (row.rule.kOpt != 0) row.rule.kOpt += sure;
    row.level = rule.level;
    row.alphaCritical = rule.alphaCritical;
    DependentRuleRow& extra = out.extra[i];
    extra.levelStdError = rule.levelStdError;
    extra.levelIndependent = rule.levelIndependent;
    if (independentAlphaOpt[i] != 0) extra.independentAlphaOpt = independentAlphaOpt[i];
    extra.independentRuleLevel = table[i].levelOfOther;
  }

  // Powers are computed only when the request carries an effect model.
  if (a.effect) {
    const EffectModel& effect = *a.effect;
    // The closest rule is searched on the nulls' grid and then shifted like the rows.
    a.closest = ModelSearchOptimum({request.alpha, k - sure, 0, 0, request.precision}, *levels, Threads());
    if (a.closest.kOpt != 0) a.closest.kOpt += sure;
    RulePowers powers;
    std::vector<std::optional<double>> power(a.rows.size());
    std::optional<double> closestPower;
    if (model.route == Model::Route::Equicorrelated) {
      DecideInParallel(a.rows.size(), rowThreads, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
          if (a.rows[i].rule.kOpt != 0) {
            // The power of the shifted rule on all k tests: model.equi has k = request.tests, and
            // kp already includes the sure effects.
            power[i] = EquicorrelatedPower(model.equi, effect.withEffect, effect.delta, a.rows[i].kp,
                                           a.rows[i].rule.alphaOpt);
          }
        }
      });
      if (a.closest.kOpt != 0) {
        closestPower = EquicorrelatedPower(model.equi, effect.withEffect, effect.delta, a.closest.kOpt,
                                           a.closest.alphaOpt);
      }
    } else {
      // The same draws, the first withEffect statistics shifted by delta.
      std::vector<double> shift(static_cast<std::size_t>(k), 0.0);
      // The first withEffect tests carry the shift delta; the rest stay at 0.
      std::fill(shift.begin(), shift.begin() + effect.withEffect, effect.delta);
      // Collects the distinct, sorted alpha' values, so that a single simulation pass counts every
      // threshold the rows and the closest rule need.
      std::vector<double> at;
      for (const RuleRow& row : a.rows) {
        if (row.rule.kOpt != 0) at.push_back(row.rule.alphaOpt);
      }
      if (a.closest.kOpt != 0) at.push_back(a.closest.alphaOpt);
      std::sort(at.begin(), at.end());
      at.erase(std::unique(at.begin(), at.end()), at.end());
      // Counts are laid out with kp as the outer index: entry (kp - 1) * at.size() + j is the
      // count for kp at threshold at[j].
      const std::vector<std::int64_t> counts = SimulateCounts(model.plan, at, shift, Threads());
      const auto share = [&](std::int32_t kp, double alphap) {
        // alphap is always present in at, so lower_bound finds its exact index. With at = {0.01,
        // 0.02}, kp 3 and alphap 0.02, the count read is counts[5].
        const auto i = static_cast<std::size_t>(std::lower_bound(at.begin(), at.end(), alphap) - at.begin());
        return ShareOfDraws(counts[static_cast<std::size_t>(kp - 1) * at.size() + i], model.plan.simulations).level;
      };
      for (std::size_t i = 0; i < a.rows.size(); ++i) {
        if (a.rows[i].rule.kOpt != 0) power[i] = share(a.rows[i].kp, a.rows[i].rule.alphaOpt);
      }
      if (a.closest.kOpt != 0) closestPower = share(a.closest.kOpt, a.closest.alphaOpt);
    }
    powers.power = power;
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
      if (!power[i]) continue;
      // The comparison is strict, so among rows with equal power the earliest kp is recommended.
      const bool better = !powers.recommended || *power[i] > powers.recommended->power;
      if (better) powers.recommended = PowerRecommendation{a.rows[i].kp, a.rows[i].rule.alphaOpt, *a.rows[i].level, *power[i]};
    }
    // Uses sumOfR: the matrix's full sum, or k(1 + (k - 1) rho) under an equicorrelation.
    powers.stoufferPower = DependentStoufferPower(effect.withEffect, effect.delta, model.sumOfR, request.alpha);
    // The single-test detection probability, which does not depend on the model.
    powers.singlePower = DetectionProbability(effect, request.alpha);
    powers.closestPower = closestPower;
    a.power = powers;
  }
  return out;
}

DependentDecision DependentApply(const ApplyRequest& request, const DependenceRequest& dependence,
                                 std::span<const double> pValues) {
  const std::int32_t k = CountOf(pValues);
  // apply is true, so an effective number or method is accepted here.
  Model model = Resolve(dependence, k, true);
  DependentDecision out;
  out.dependence = model.answer;

  if (model.route == Model::Route::Independent) {
    // Apply decides the whole request, so every shared figure has the independent bits.
    out.decision = Apply(request, pValues);
    out.levelIndependent = out.decision.level;
    out.wilkinsonP = out.decision.wilkinsonP;
    return out;
  }

  if (model.route == Model::Route::Meff) {
    CheckReplicatedModel(model, k, request.replicated);
    const double meff = *model.meff;
    // The negated range also rejects NaN; 1 and k are allowed. With 10 p-values, meff 12.5 is
    // rejected.
    if (!(meff >= 1 && meff <= k)) {
      throw UsageError(Argument::Meff, "must lie between 1 and the number of tests (" + std::to_string(k) + "), got " +
                                           Shortest(meff));
    }
    // Rounded down: meff 6.8 gives a rule for m = 6 tests.
    const auto m = static_cast<std::int32_t>(std::floor(meff));
    out.dependence.meff = m;
    // The search's rule for m tests, applied to the count rescaled to m.
    const CountRule rule = RuleForCount({request.alpha, request.kFixed, request.alphaFixed, request.precision}, m);
    const EffectiveCountLevels levels(rule, k);
    out.decision = DecideByCount(rule, levels, pValues);
    out.significantScaled = levels.DecidingCount(out.decision.significant);
    out.levelIndependent = rule.level;
    return out;
  }

  // The result is discarded; the call is made before ApplicableRule searches, as DependentSearch
  // and DependentRules do.
  if (request.replicated != 1) SureEffects(request.replicated, k);
  const SearchedRule searched = ApplicableRule(model, request, k);
  // Levels over the nulls' grid. SureEffectsLevels and ShiftedRule carry them and the rule from k
  // - sure tests onto all k.
  const ModelCountLevels nulls(*searched.levels, searched.rule);
  out.decision = DecideByCount(ShiftedRule(RuleOfDecision(searched.rule, k - searched.sure), k, searched.sure),
                               SureEffectsLevels(nulls, searched.sure), pValues);
  out.levelStdError = searched.rule.levelStdError;
  // Read without a test; model routes fill it for every searched rule.
  out.levelIndependent = *searched.rule.levelIndependent;
  out.wilkinsonP = out.decision.wilkinsonP;
  return out;
}

DependentRowApplier::DependentRowApplier(const ApplyRequest& request, const DependenceRequest& model, unsigned threads)
    : request_(request), model_(model), threads_(std::max(1u, threads)) {
  // Only an equicorrelation has a model for every count; the error names
  // the argument that was given.
  const std::optional<Argument> notForRows = model.correlation   ? Argument::Correlation
                                             : model.meff        ? Argument::Meff
                                             : model.meffMethod  ? Argument::MeffMethod
                                             : model.simulations ? Argument::Simulations
                                             : model.seed        ? std::optional<Argument>(Argument::Seed)
                                                                 : std::nullopt;
  // The chain's order decides which argument an error names when several are given: the
  // correlation first, the seed last.
  if (notForRows) {
    throw UsageError(*notForRows,
                     "does not apply to rows: each row's count is its own k, so only an equicorrelation applies");
  }
  // k 0 and apply false: this checks rho and fills the answer; each count is resolved again in
  // RuleFor with its own k.
  dependence_ = Resolve(model, 0, false).answer;
  // With rho 0, or with no rho, rows go through RowApplier unchanged.
  if (dependence_.rho == 0) independent_.emplace(request, threads);
}

const DependentRowApplier::CountEntry& DependentRowApplier::RuleFor(std::int32_t k, std::size_t line) {
  // One entry per count. Decide keeps pointers to the returned entries, and std::map does not move
  // them on later inserts.
  auto found = rules_.find(k);
  if (found != rules_.end()) return found->second;
  CountEntry entry;
  // The first row with this count supplies the line for any error. When RowRule returns none, the
  // entry is cached without countLevels, and its note explains why.
  std::optional<SearchedRule> searched = RowRule(k, line, entry.note, [&] {
    // Resolved with this k and apply true, so the equicorrelation has k tests.
    SearchedRule rule = ApplicableRule(Resolve(model_, k, true), request_, k);
    // Every count's vote p-value at once, here rather than on the deciding
    // threads, so that an error names the first row of the count.
    rule.levels->Tails(rule.rule.m, rule.rule.rule.alphaOpt);
    return rule;
  });
  if (searched) {
    entry.levels = std::move(searched->levels);
    entry.rule = ShiftedRule(RuleOfDecision(searched->rule, k - searched->sure), k, searched->sure);
    entry.levelIndependent = *searched->rule.levelIndependent;
    // levels is moved in first and countLevels is built on it. Moving the entry or its unique_ptr
    // leaves the GridLevels at the same address.
    entry.countLevels.emplace(*entry.levels, searched->rule);
  }
  return rules_.emplace(k, std::move(entry)).first->second;
}

void DependentRowApplier::Decide(std::span<const PValueRow> rows, std::vector<RowOutcome>& out,
                                 std::vector<double>& levelIndependent, const RowApplier::PieceDecided& decided) {
  // Sized up front, so the piece callback can write any row's level.
  levelIndependent.resize(rows.size());
  if (independent_) {
    // rho 0: the independent rows bit for bit.
    independent_->Decide(rows, out, [&](std::size_t begin, std::size_t end) {
      // Under rho 0 the binomial level is the decision's own level; rows without a decision get 0.
      for (std::size_t i = begin; i < end; ++i) levelIndependent[i] = out[i].decision ? out[i].decision->level : 0.0;
      if (decided) decided(begin, end);
    });
    return;
  }
  // As RowApplier::Decide: the rules in row order, then the outcomes.
  out.resize(rows.size());
  // At least 2, or u when that is larger. With u = 3, a row of 2 p-values gets the too-few note.
  const std::int32_t fewest = std::max(2, request_.replicated);
  const std::string tooFew = "fewer than " + std::to_string(fewest) + " p-values";
  std::vector<const CountEntry*> entries(rows.size(), nullptr);
  // Rules are found serially in row order, before the parallel pass. RuleFor changes rules_, so it
  // never runs on the deciding threads, and an error names the first row of its count.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::int32_t k = CountOf(rows[i].pValues);
    if (k >= fewest) entries[i] = &RuleFor(k, rows[i].line);
  }
  const bool reportsPcP = ReportsPcP(request_);
  const std::int32_t sure = request_.replicated - 1;
  const auto decide = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      RowOutcome& outcome = out[i];
      // One buffer per thread; values points into it and is used before that thread's next call to
      // PValues.
      thread_local ScaledRow scaled;
      const std::span<const double> values = scaled.PValues(request_, rows[i].pValues);
      outcome.k = CountOf(values);
      // Every field is cleared, so reused outcomes keep no figures from an earlier call.
      outcome.decision.reset();
      outcome.pcP.reset();
      outcome.selectionP.reset();
      outcome.filterP.reset();
      outcome.log10.reset();
      levelIndependent[i] = 0;
      if (entries[i] == nullptr) {
        outcome.note = tooFew;
      } else if (!entries[i]->countLevels) {
        outcome.note = entries[i]->note;
      } else {
        const CountEntry& entry = *entries[i];
        outcome.note.clear();
        outcome.decision = DecideByCount(entry.rule, SureEffectsLevels(*entry.countLevels, sure), values);
        levelIndependent[i] = entry.levelIndependent;
        if (reportsPcP) SetRowPcFigures(request_, values, outcome);
        scaled.SetLog10(request_, outcome, false);
      }
    }
    if (decided) decided(begin, end);
  };
  // Rows are decided in pieces of 256; decided is called once each piece is complete.
  DecideInParallel(rows.size(), threads_, 256, decide);
}

}  // namespace parvolane::api
