#include "api/dependence.h"

#include "api/parallel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <thread>
#include <utility>

#include "core/extended.h"
#include "stats/apply.h"
#include "stats/critical.h"
#include "stats/model_search.h"
#include "stats/power.h"
#include "stats/rules.h"

namespace parvolane::api {
namespace {

std::string Shortest(double value) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  return std::string(buffer, end);
}

unsigned Threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// The model resolved: which route, with what.
struct Model {
  enum class Route { Independent, Equicorrelated, Simulated, Meff } route = Route::Independent;
  DependenceAnswer answer;
  Equicorrelation equi;
  SimulationPlan plan;
  double sumOfR = 0;  // ones' R ones
  std::optional<double> meff;
};

// Checks the model's options against each other and against k (the number
// of tests; 0 when only the matrix knows it) and chooses the route.
Model Resolve(const DependenceRequest& request, std::int32_t k, bool apply) {
  const int sides = request.twoSided ? 2 : 1;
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
  if ((request.meff || request.meffMethod) && !apply) {
    throw UsageError(Argument::Meff, "applies to observed p-values only");
  }
  if (request.rho && !(request.rho >= 0 && request.rho < 1)) {
    throw UsageError(Argument::Rho, "must lie in [0, 1), got " + Shortest(*request.rho));
  }
  if (request.simulations && !(*request.simulations >= FewestSimulations && *request.simulations <= MostSimulations)) {
    throw UsageError(Argument::Simulations, "must lie between 1000 and 100000000, got " +
                                                std::to_string(*request.simulations));
  }

  Model model;
  if (request.correlation) {
    const CorrelationMatrix& matrix = *request.correlation;
    if (k != 0 && matrix.k != k) {
      throw InputError("the correlation matrix is " + std::to_string(matrix.k) + " x " + std::to_string(matrix.k) +
                       " but there are " + std::to_string(k) + " tests.");
    }
    k = matrix.k;
  }
  const bool simulated = request.correlation && !request.meffMethod && !request.correlation->commonCorrelation;
  if (!simulated && (request.simulations || request.seed)) {
    throw UsageError(request.simulations ? Argument::Simulations : Argument::Seed,
                     "applies only to a correlation matrix whose levels are simulated (not all its correlations equal)");
  }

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
    model.answer.simulations = request.simulations.value_or(DefaultSimulations);
    model.answer.seed = request.seed.value_or(DefaultSeed);
    model.plan = PlanSimulation(matrix.values, matrix.k, sides, model.answer.simulations, model.answer.seed);
    for (const double v : matrix.values) model.sumOfR += v;
    return model;
  }
  const double rho = request.rho ? *request.rho : request.correlation ? *request.correlation->commonCorrelation : 0.0;
  model.route = rho == 0 ? Model::Route::Independent : Model::Route::Equicorrelated;
  model.answer.model = DependenceAnswer::Model::Equicorrelation;
  model.answer.rho = rho;
  model.answer.sides = sides;
  model.equi = {k, rho, sides};
  model.sumOfR = k * (1 + (k - 1.0) * rho);
  return model;
}

// The grid's levels of a dependent model for k tests.
std::unique_ptr<GridLevels> LevelsFor(const Model& model, std::int32_t k, const GridRange& grid, double precis) {
  if (model.route == Model::Route::Simulated) {
    return std::make_unique<SimulatedGrid>(model.plan, precis, grid.mLow, grid.mHigh, Threads());
  }
  Equicorrelation equi = model.equi;
  equi.k = k;
  return std::make_unique<EquicorrelatedGrid>(equi);
}

// The grid index of a grid point alpha' (which dbl(ext(m precis)) made).
std::int64_t GridIndex(double alphap, double precis) {
  auto m = static_cast<std::int64_t>(std::llround(alphap / precis));
  for (const std::int64_t near : {m, m - 1, m + 1}) {
    if (ModelGridPoint(near, precis) == alphap) return near;
  }
  return m;
}

// The grid point after alpha', the upper end of the critical level's bracket.
double NextGridPoint(double alphap, double precis) { return ModelGridPoint(GridIndex(alphap, precis) + 1, precis); }

double ModelLevel(GridLevels& levels, std::int32_t kp, double alphap, double precis) {
  if (kp <= 0) return 1;
  if (kp > levels.Tests()) return 0;
  return levels.Level(kp, GridIndex(alphap, precis), alphap);
}

// The critical alpha' of kp under the equicorrelation, from the bracket of
// the rule's grid point alphaOpt and the next one, whose levels the search
// has already taken (alphaOpt 0: no rule, the whole range).
double CriticalLevel(const Model& model, GridLevels& levels, std::int32_t kp, double alpha, double alphaOpt,
                     double precis) {
  if (alphaOpt == 0) return EquicorrelatedCriticalLevel(model.equi, kp, alpha);
  const double above = NextGridPoint(alphaOpt, precis);
  if (!(above < 1)) return EquicorrelatedCriticalLevel(model.equi, kp, alpha, alphaOpt, above);
  return EquicorrelatedCriticalLevel(model.equi, kp, alpha, alphaOpt, above, ModelLevel(levels, kp, alphaOpt, precis),
                                     ModelLevel(levels, kp, above, precis));
}

// The vote p-value of a count under the model: the count's tail at the
// rule's alpha', the rule's own level when the count is k'.
double ModelVoteP(const std::vector<double>& tails, std::int32_t significant, std::int32_t kOpt, double level) {
  if (significant == 0) return 1;
  if (significant == kOpt) return level;
  return tails[static_cast<std::size_t>(significant)];
}

std::optional<double> BinomialLevel(std::int32_t k, const SearchResult& rule) { return RuleLevel(k, rule); }

}  // namespace

std::string DependenceLine(const DependenceAnswer& answer) {
  const std::string sides = answer.sides == 2 ? "two-sided" : "one-sided";
  switch (answer.model) {
    case DependenceAnswer::Model::Equicorrelation:
      return "Dependence: equicorrelation rho = " + Shortest(answer.rho) + ", " + sides + " p-values.";
    case DependenceAnswer::Model::Correlation:
      return "Dependence: the " + std::to_string(answer.k) + " x " + std::to_string(answer.k) +
             " correlation matrix, " + sides + " p-values; levels from " + std::to_string(answer.simulations) +
             " simulations (seed " + std::to_string(answer.seed) + ").";
    case DependenceAnswer::Model::Meff:
      return "Dependence: effective number of tests " + std::to_string(answer.meff) + " (" + answer.method + ").";
  }
  return "";
}

DependentSearchAnswer DependentSearch(SearchRequest request, const DependenceRequest& dependence) {
  Model model = Resolve(dependence, request.tests, false);
  if (request.tests == 0 && dependence.correlation) request.tests = dependence.correlation->k;
  model.equi.k = request.tests;
  DependentSearchAnswer out;
  out.dependence = model.answer;
  const std::int32_t k = request.tests;
  if (model.route == Model::Route::Independent) {
    out.answer = Search(request);
    out.levelIndependent = out.answer.level;
    return out;
  }
  if (k < 1) throw UsageError(Argument::Tests, "must be at least 1 under a dependence model, got " + std::to_string(k));
  SearchAnswer& a = out.answer;
  a.params = {request.alpha, k, request.kFixed, request.alphaFixed, request.precision};
  const GridRange grid = ModelGrid(a.params);
  const std::unique_ptr<GridLevels> levels = LevelsFor(model, k, grid, request.precision);
  a.rule = ModelSearchOptimum(a.params, *levels, Threads());
  if (a.rule.kOpt == 0) return out;
  a.level = ModelLevel(*levels, a.rule.kOpt, a.rule.alphaOpt, request.precision);
  if (a.rule.kOpt <= k) {
    out.levelStdError = levels->StdError(a.rule.kOpt, GridIndex(a.rule.alphaOpt, request.precision));
    out.levelIndependent = BinomialLevel(k, a.rule);
    if (model.route == Model::Route::Equicorrelated) {
      a.alphaCritical = CriticalLevel(model, *levels, a.rule.kOpt, request.alpha, a.rule.alphaOpt, request.precision);
    }
  } else {
    out.levelIndependent = 0;
  }
  return out;
}

DependentRulesAnswer DependentRules(RulesRequest request, const DependenceRequest& dependence) {
  Model model = Resolve(dependence, request.tests, false);
  if (request.tests == 0 && dependence.correlation) request.tests = dependence.correlation->k;
  model.equi.k = request.tests;
  const std::int32_t k = request.tests;
  DependentRulesAnswer out;
  out.dependence = model.answer;
  // The independent table: the answer itself under independence, the
  // independence rules beside the model's otherwise.
  const RulesAnswer independent = Rules(request);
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
  const GridRange grid = ModelGrid({request.alpha, k, 0, 0, request.precision});
  const std::unique_ptr<GridLevels> levels = LevelsFor(model, k, grid, request.precision);
  const std::vector<SearchResult> rules = ModelSearchEachKPrime(request.alpha, request.precision, *levels, Threads());
  // The equicorrelation's levels are safe to take from several threads; a
  // simulated model's are all counted already.
  const unsigned rowThreads = model.route == Model::Route::Equicorrelated ? Threads() : 1;

  RulesAnswer& a = out.answer;
  a.alpha = request.alpha;
  a.k = k;
  a.precision = request.precision;
  a.model = independent.model;
  BinomialTailTable tails(k);
  a.rows.resize(rules.size());
  out.extra.resize(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    RuleRow& row = a.rows[i];
    row.kp = static_cast<std::int32_t>(i + 1);
    row.rule = rules[i];
    DependentRuleRow& extra = out.extra[i];
    if (row.rule.kOpt != 0) {
      extra.levelStdError = levels->StdError(row.kp, GridIndex(row.rule.alphaOpt, request.precision));
      extra.levelIndependent = tails.Tail(row.kp, row.rule.alphaOpt);
    }
    const RuleRow& free = independent.rows[i];
    if (free.rule.kOpt != 0) extra.independentAlphaOpt = free.rule.alphaOpt;
  }
  // The model's figures of each row: each row's own, so the rows are shared
  // among threads.
  DecideInParallel(rules.size(), rowThreads, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      RuleRow& row = a.rows[i];
      DependentRuleRow& extra = out.extra[i];
      if (row.rule.kOpt != 0) row.level = ModelLevel(*levels, row.kp, row.rule.alphaOpt, request.precision);
      if (model.route == Model::Route::Equicorrelated && request.alpha > 0 && request.alpha < 1) {
        row.alphaCritical = CriticalLevel(model, *levels, row.kp, request.alpha,
                                          row.rule.kOpt != 0 ? row.rule.alphaOpt : 0, request.precision);
      }
      if (extra.independentAlphaOpt) {
        extra.independentRuleLevel = ModelLevel(*levels, row.kp, *extra.independentAlphaOpt, request.precision);
      }
    }
  });

  if (a.model) {
    const EffectModel& effect = *a.model;
    a.closest = ModelSearchOptimum({request.alpha, k, 0, 0, request.precision}, *levels, Threads());
    RulePowers powers;
    std::vector<std::optional<double>> power(a.rows.size());
    std::optional<double> closestPower;
    if (model.route == Model::Route::Equicorrelated) {
      DecideInParallel(a.rows.size(), rowThreads, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
          if (a.rows[i].rule.kOpt != 0) {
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
      std::fill(shift.begin(), shift.begin() + effect.withEffect, effect.delta);
      std::vector<double> at;
      for (const RuleRow& row : a.rows) {
        if (row.rule.kOpt != 0) at.push_back(row.rule.alphaOpt);
      }
      if (a.closest.kOpt != 0) at.push_back(a.closest.alphaOpt);
      std::sort(at.begin(), at.end());
      at.erase(std::unique(at.begin(), at.end()), at.end());
      const std::vector<std::int64_t> counts = SimulateCounts(model.plan, at, shift, Threads());
      const auto share = [&](std::int32_t kp, double alphap) {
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
      const bool better = !powers.recommended || *power[i] > powers.recommended->power;
      if (better) powers.recommended = PowerRecommendation{a.rows[i].kp, a.rows[i].rule.alphaOpt, *a.rows[i].level, *power[i]};
    }
    powers.stoufferPower = DependentStoufferPower(effect.withEffect, effect.delta, model.sumOfR, request.alpha);
    powers.singlePower = DetectionProbability(effect, request.alpha);
    powers.closestPower = closestPower;
    a.power = powers;
  }
  return out;
}

DependentDecision DependentApply(const ApplyRequest& request, const DependenceRequest& dependence,
                                 std::span<const double> pValues) {
  const auto k = static_cast<std::int32_t>(
      std::min<std::size_t>(pValues.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
  Model model = Resolve(dependence, k, true);
  DependentDecision out;
  out.dependence = model.answer;

  if (model.route == Model::Route::Independent) {
    out.decision = Apply(request, pValues);
    out.levelIndependent = out.decision.level;
    out.wilkinsonP = out.decision.wilkinsonP;
    return out;
  }

  if (model.route == Model::Route::Meff) {
    const double meff = *model.meff;
    if (!(meff >= 1 && meff <= k)) {
      throw UsageError(Argument::Meff, "must lie between 1 and the number of tests (" + std::to_string(k) + "), got " +
                                           Shortest(meff));
    }
    const auto m = static_cast<std::int32_t>(std::floor(meff));
    out.dependence.meff = m;
    // The search's rule for m tests, applied to the count rescaled to m.
    const CountRule rule = RuleForCount({request.alpha, request.kFixed, request.alphaFixed, request.precision}, m);
    Decision& d = out.decision;
    d.k = k;
    d.rule = rule.rule;
    d.level = rule.level;
    d.alphaCritical = rule.alphaCritical;
    d.significant = static_cast<std::int32_t>(
        std::count_if(pValues.begin(), pValues.end(), [&](double p) { return p <= d.rule.alphaOpt; }));
    const auto scaled = static_cast<std::int32_t>(RoundHalfEven(static_cast<double>(d.significant) * m / k));
    out.significantScaled = scaled;
    d.reject = scaled >= d.rule.kOpt;
    std::vector<double> sorted(pValues.begin(), pValues.end());
    std::sort(sorted.begin(), sorted.end());
    d.kthSmallest = sorted[static_cast<std::size_t>(std::min(d.rule.kOpt, k) - 1)];
    if (scaled == 0) {
      d.voteP = 1;
    } else {
      FpEnvironmentGuard fpGuard;
      d.voteP = BinomialTail(m, scaled, d.rule.alphaOpt);
    }
    d.wilkinsonP = 0;
    out.levelIndependent = rule.level;
    return out;
  }

  if (request.kFixed < 0 || request.kFixed > k) {
    throw NoRuleError("k' = " + std::to_string(request.kFixed) + " cannot be applied to " + std::to_string(k) +
                      " p-values: it must lie between 1 and their count");
  }
  model.equi.k = k;
  const SearchParams params{request.alpha, k, request.kFixed, request.alphaFixed, request.precision};
  const GridRange grid = ModelGrid(params);
  const std::unique_ptr<GridLevels> levels = LevelsFor(model, k, grid, request.precision);
  Decision& d = out.decision;
  d.k = k;
  d.rule = ModelSearchOptimum(params, *levels, Threads());
  if (d.rule.kOpt == 0) {
    throw NoRuleError(request.kFixed != 0 && request.alphaFixed != 0
                          ? "the fixed rule has no level below alpha"
                          : "the search found no rule with a level below alpha");
  }
  const std::int32_t kOpt = d.rule.kOpt;
  const double alphaOpt = d.rule.alphaOpt;
  const std::int64_t m = GridIndex(alphaOpt, request.precision);
  d.level = ModelLevel(*levels, kOpt, alphaOpt, request.precision);
  out.levelStdError = levels->StdError(kOpt, m);
  out.levelIndependent = *BinomialLevel(k, d.rule);
  if (model.route == Model::Route::Equicorrelated && request.alpha > 0 && request.alpha < 1) {
    d.alphaCritical = CriticalLevel(model, *levels, kOpt, request.alpha, alphaOpt, request.precision);
  }
  d.significant = static_cast<std::int32_t>(
      std::count_if(pValues.begin(), pValues.end(), [&](double p) { return p <= alphaOpt; }));
  d.reject = d.significant >= kOpt;
  std::vector<double> sorted(pValues.begin(), pValues.end());
  std::sort(sorted.begin(), sorted.end());
  d.kthSmallest = sorted[static_cast<std::size_t>(kOpt - 1)];
  // The model's probability that the kOpt-th smallest p-value is at most
  // the observed one, kept on reject's side of the level as the
  // independent Wilkinson p-value is.
  double wilkinson = 0;
  if (d.kthSmallest == alphaOpt) {
    wilkinson = d.level;
  } else if (model.route == Model::Route::Equicorrelated) {
    wilkinson = EquicorrelatedLevel(model.equi, kOpt, d.kthSmallest);
  } else {
    const double at[] = {d.kthSmallest};
    const std::vector<std::int64_t> counts = SimulateCounts(model.plan, at, {}, Threads());
    wilkinson = ShareOfDraws(counts[static_cast<std::size_t>(kOpt - 1)], model.plan.simulations).level;
  }
  if (d.kthSmallest < alphaOpt) wilkinson = std::min(wilkinson, d.level);
  if (d.kthSmallest > alphaOpt) wilkinson = std::max(wilkinson, d.level);
  out.wilkinsonP = wilkinson;
  d.wilkinsonP = wilkinson;
  d.voteP = d.significant == 0 || d.significant == kOpt
                ? ModelVoteP({}, d.significant, kOpt, d.level)
                : ModelVoteP(levels->Tails(m, alphaOpt), d.significant, kOpt, d.level);
  return out;
}

DependentRowApplier::DependentRowApplier(const ApplyRequest& request, const DependenceRequest& model, unsigned threads)
    : request_(request), model_(model), threads_(std::max(1u, threads)) {
  if (model.correlation || model.meff || model.meffMethod || model.simulations || model.seed) {
    throw UsageError(Argument::Correlation, "does not apply to rows: each row's count is its own k; give --rho");
  }
  dependence_ = Resolve(model, 0, false).answer;
  if (dependence_.rho == 0) independent_.emplace(request, threads);
}

const DependentRowApplier::CountEntry& DependentRowApplier::RuleFor(std::int32_t k) {
  auto found = rules_.find(k);
  if (found != rules_.end()) return found->second;
  CountEntry entry;
  // The decision of a set of k p-values that are all 1 carries the rule;
  // the values themselves are decided per row below.
  const std::vector<double> ones(static_cast<std::size_t>(k), 1.0);
  try {
    entry.rule = DependentApply(request_, model_, ones);
    const Decision& d = entry.rule->decision;
    entry.m = GridIndex(d.rule.alphaOpt, request_.precision);
    entry.tails = EquicorrelatedTails({k, dependence_.rho, dependence_.sides}, d.rule.alphaOpt);
  } catch (const NoRuleError& e) {
    entry.note = e.what();
  }
  return rules_.emplace(k, std::move(entry)).first->second;
}

void DependentRowApplier::Decide(std::span<const PValueRow> rows, std::vector<RowOutcome>& out,
                                 std::vector<double>& levelIndependent, const RowApplier::PieceDecided& decided) {
  levelIndependent.resize(rows.size());
  if (independent_) {
    // rho 0: the independent rows bit for bit.
    independent_->Decide(rows, out, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) levelIndependent[i] = out[i].decision ? out[i].decision->level : 0.0;
      if (decided) decided(begin, end);
    });
    return;
  }
  out.resize(rows.size());
  std::vector<const CountEntry*> entries(rows.size(), nullptr);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto k = static_cast<std::int32_t>(std::min<std::size_t>(rows[i].pValues.size(), 1u << 30));
    if (k >= 2) entries[i] = &RuleFor(k);
  }
  const Equicorrelation base{0, dependence_.rho, dependence_.sides};
  const auto decide = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      RowOutcome& outcome = out[i];
      outcome.k = static_cast<std::int32_t>(std::min<std::size_t>(rows[i].pValues.size(), 1u << 30));
      outcome.decision.reset();
      levelIndependent[i] = 0;
      if (entries[i] == nullptr) {
        outcome.note = "fewer than 2 p-values";
        continue;
      }
      const CountEntry& entry = *entries[i];
      if (!entry.rule) {
        outcome.note = entry.note;
        continue;
      }
      outcome.note.clear();
      const std::span<const double> pValues = rows[i].pValues;
      Decision d = entry.rule->decision;
      const std::int32_t kOpt = d.rule.kOpt;
      const double alphaOpt = d.rule.alphaOpt;
      d.significant = static_cast<std::int32_t>(
          std::count_if(pValues.begin(), pValues.end(), [&](double p) { return p <= alphaOpt; }));
      d.reject = d.significant >= kOpt;
      d.kthSmallest = KthSmallest(pValues, kOpt);
      Equicorrelation model = base;
      model.k = d.k;
      double wilkinson = d.kthSmallest == alphaOpt ? d.level : EquicorrelatedLevel(model, kOpt, d.kthSmallest);
      if (d.kthSmallest < alphaOpt) wilkinson = std::min(wilkinson, d.level);
      if (d.kthSmallest > alphaOpt) wilkinson = std::max(wilkinson, d.level);
      d.wilkinsonP = wilkinson;
      d.voteP = ModelVoteP(entry.tails, d.significant, kOpt, d.level);
      outcome.decision = d;
      levelIndependent[i] = entry.rule->levelIndependent;
    }
    if (decided) decided(begin, end);
  };
  DecideInParallel(rows.size(), threads_, 256, decide);
}

}  // namespace parvolane::api
