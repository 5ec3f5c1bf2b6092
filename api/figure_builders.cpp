#include "api/figure_builders.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "api/reports.h"
#include "core/parallel.h"
#include "core/search.h"
#include "stats/dependence.h"
#include "stats/model_search.h"

namespace parvolane::api {

namespace {

constexpr std::int32_t AllCurvesUpTo = 12;
constexpr std::int32_t Neighbours = 4;
// The simulated curves' points: evenly on the alpha' axis, every curve's mark besides.
constexpr int SimulatedSteps = 240;

unsigned Threads() { return std::max(1u, std::thread::hardware_concurrency()); }

std::string Int(std::int64_t value) { return std::to_string(value); }

// P(k', alpha') of one curve.
using CurveLevel = std::function<double(double alphap)>;

// A position on the axes while sampling: u along alpha' (log10 alpha' or
// alpha' itself), v the axis fraction of the level.
struct AxisPoint {
  double u = 0;
  double v = 0;
};

// Samples one level curve over [alphaLo, alphaHi] on a log or linear alpha'
// axis and the log level axis down to floor. Positions are judged in axis
// fractions (0 .. 1 along each axis), where the eye judges straightness.
class CurveSampler {
 public:
  CurveSampler(const CurveLevel& level, double alphaLo, double alphaHi, bool logAlpha, double floor)
      : level_(level), alphaLo_(alphaLo), alphaHi_(alphaHi), logAlpha_(logAlpha), uLo_(U(alphaLo)),
        uHi_(U(alphaHi)), vLo_(std::log10(floor)), floor_(floor) {}

  // Returns the curve's points, alpha' ascending, from where it enters the
  // axis at the floor (or alphaLo) up to alphaHi; empty when it stays below
  // the floor.
  std::vector<CurvePoint> Sample() {
    // Where the curve enters the axis: the level rises with alpha',
    // so below the floor lies one stretch at the left, cut off by bisection.
    double uStart = uLo_;
    if (Level(uStart) < floor_) {
      if (Level(uHi_) < floor_) return {};
      double below = uLo_;
      double above = uHi_;
      for (int i = 0; i < 60 && above - below > 1e-9 * (uHi_ - uLo_); ++i) {
        const double mid = (below + above) / 2;
        (Level(mid) < floor_ ? below : above) = mid;
      }
      uStart = above;
    }
    // An even start, then halving every segment whose middle strays
    // from its chord by more than 0.1 % of the axis or that is longer than
    // 2.5 % of it, so that steep climbs (at k = 1029 a curve crosses six
    // decades of level within a tenth of a decade of alpha') get their points.
    constexpr int Start = 16;
    std::vector<AxisPoint> points;
    AxisPoint previous = At(uStart);
    points.push_back(previous);
    for (int i = 1; i <= Start; ++i) {
      const double u = i == Start ? uHi_ : uStart + (uHi_ - uStart) * i / Start;
      const AxisPoint next = At(u);
      Refine(previous, next, points, 0);
      points.push_back(next);
      previous = next;
    }
    // Back to (alpha', level), the ends exactly at the range's ends.
    std::vector<CurvePoint> curve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      double alphap = Alpha(points[i].u);
      if (i == 0 && uStart == uLo_) alphap = alphaLo_;
      if (i + 1 == points.size()) alphap = alphaHi_;
      curve[i] = {alphap, level_(alphap)};
    }
    return curve;
  }

 private:
  double U(double alphap) const { return logAlpha_ ? std::log10(alphap) : alphap; }
  double Alpha(double u) const {
    if (u == uHi_) return alphaHi_;
    return logAlpha_ ? std::pow(10.0, u) : u;
  }
  AxisPoint At(double u) { return {u, Fraction(Level(u))}; }
  double Level(double u) { return level_(Alpha(u)); }
  double Fraction(double level) const {
    // A level far below the floor counts as just below it: only its being
    // off the axis matters to the shape.
    return (std::log10(std::max(level, floor_ / 10)) - vLo_) / (0 - vLo_);
  }

  void Refine(const AxisPoint& a, const AxisPoint& b, std::vector<AxisPoint>& points, int depth) {
    constexpr int MaxDepth = 14;
    constexpr double Stray = 0.001;
    constexpr double Longest = 0.025;
    if (depth >= MaxDepth) return;
    const AxisPoint mid = At((a.u + b.u) / 2);
    const double du = (b.u - a.u) / (uHi_ - uLo_);
    const double dv = b.v - a.v;
    const bool stray = std::abs(mid.v - (a.v + b.v) / 2) > Stray;
    const bool longSegment = du * du + dv * dv > Longest * Longest;
    if (!stray && !longSegment) return;
    Refine(a, mid, points, depth + 1);
    points.push_back(mid);
    Refine(mid, b, points, depth + 1);
  }

  const CurveLevel& level_;
  double alphaLo_;
  double alphaHi_;
  bool logAlpha_;
  double uLo_;
  double uHi_;
  double vLo_;
  double floor_;
};

// The levels the curves are drawn from, one model each.
class CurveModel {
 public:
  virtual ~CurveModel() = default;
  // Each k' of kps's grid rule, alpha' only (the level comes with the curves).
  virtual std::vector<std::optional<double>> GridRules(const std::vector<std::int32_t>& kps) = 0;
  // The curves of kps over [lo, hi] (log or linear alpha' axis) down to
  // floor; each curve's level is also taken at marks[i], when given.
  virtual std::vector<LevelCurve> Curves(const std::vector<std::int32_t>& kps,
                                         const std::vector<std::optional<double>>& marks, double lo, double hi,
                                         bool logAlpha, double floor) = 0;
};

// The search's binomial tail, to its bits. BinomialTail rebuilds the
// coefficient chain for every term, about k^2 / 2 steps per value (9 ms at
// k = 1029, seconds for a smooth curve); the core's shared tables give the
// same bits in microseconds.
class BinomialCurves : public CurveModel {
 public:
  BinomialCurves(double alpha, std::int32_t k, double precis) : alpha_(alpha), k_(k), precis_(precis), tails_(k) {}

  std::vector<std::optional<double>> GridRules(const std::vector<std::int32_t>& kps) override {
    std::vector<std::optional<double>> rules;
    for (const std::int32_t kp : kps) {
      const SearchResult rule = SearchOptimum({alpha_, k_, kp, 0, precis_});
      rules.push_back(rule.kOpt != 0 ? std::optional(rule.alphaOpt) : std::nullopt);
    }
    return rules;
  }

  std::vector<LevelCurve> Curves(const std::vector<std::int32_t>& kps, const std::vector<std::optional<double>>& marks,
                                 double lo, double hi, bool logAlpha, double floor) override {
    std::vector<LevelCurve> curves;
    for (std::size_t i = 0; i < kps.size(); ++i) {
      const std::int32_t kp = kps[i];
      const CurveLevel level = [&](double alphap) { return tails_.Tail(kp, alphap); };
      LevelCurve curve{kp, CurveSampler(level, lo, hi, logAlpha, floor).Sample(), std::nullopt};
      if (marks[i]) curve.gridRule = CurvePoint{*marks[i], level(*marks[i])};
      curves.push_back(std::move(curve));
    }
    return curves;
  }

 private:
  double alpha_;
  std::int32_t k_;
  double precis_;
  BinomialTailTable tails_;
};

// A common correlation: the equicorrelated level, the same the model's
// search compares; curves sampled on several threads (each level is a pure
// function of its arguments).
class EquicorrelatedCurves : public CurveModel {
 public:
  EquicorrelatedCurves(double alpha, double precis, const Equicorrelation& model)
      : alpha_(alpha), precis_(precis), model_(model), grid_(model) {}

  std::vector<std::optional<double>> GridRules(const std::vector<std::int32_t>& kps) override {
    std::vector<std::optional<double>> rules;
    for (const std::int32_t kp : kps) {
      const SearchResult rule = ModelSearchOptimum({alpha_, model_.k, kp, 0, precis_}, grid_, Threads());
      rules.push_back(rule.kOpt != 0 ? std::optional(rule.alphaOpt) : std::nullopt);
    }
    return rules;
  }

  std::vector<LevelCurve> Curves(const std::vector<std::int32_t>& kps, const std::vector<std::optional<double>>& marks,
                                 double lo, double hi, bool logAlpha, double floor) override {
    std::vector<LevelCurve> curves(kps.size());
    DecideInParallel(kps.size(), Threads(), 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        const std::int32_t kp = kps[i];
        const CurveLevel level = [&](double alphap) { return EquicorrelatedLevel(model_, kp, alphap); };
        curves[i] = {kp, CurveSampler(level, lo, hi, logAlpha, floor).Sample(), std::nullopt};
        if (marks[i]) curves[i].gridRule = CurvePoint{*marks[i], level(*marks[i])};
      }
    });
    return curves;
  }

 private:
  double alpha_;
  double precis_;
  Equicorrelation model_;
  EquicorrelatedGrid grid_;
};

// A simulated correlation matrix: the share of the answer's own draws
// (same plan, simulations and seed), all points of all curves from one run.
// A simulated level is a step function of alpha'; the curve joins its values
// at evenly spread points and passes through every mark.
class SimulatedCurves : public CurveModel {
 public:
  SimulatedCurves(double alpha, double precis, SimulationPlan plan)
      : alpha_(alpha), precis_(precis), plan_(std::move(plan)) {}

  std::vector<std::optional<double>> GridRules(const std::vector<std::int32_t>& kps) override {
    const SearchParams params{alpha_, plan_.k, 0, 0, precis_};
    const GridRange range = ModelGrid(params);
    SimulatedGrid grid(plan_, precis_, range.mLow, range.mHigh, Threads());
    std::vector<std::optional<double>> rules;
    for (const std::int32_t kp : kps) {
      const SearchResult rule = ModelSearchOptimum({alpha_, plan_.k, kp, 0, precis_}, grid, Threads());
      rules.push_back(rule.kOpt != 0 ? std::optional(rule.alphaOpt) : std::nullopt);
    }
    return rules;
  }

  std::vector<LevelCurve> Curves(const std::vector<std::int32_t>& kps, const std::vector<std::optional<double>>& marks,
                                 double lo, double hi, bool logAlpha, double floor) override {
    std::vector<double> at;
    const double uLo = logAlpha ? std::log10(lo) : lo;
    const double uHi = logAlpha ? std::log10(hi) : hi;
    for (int i = 0; i <= SimulatedSteps; ++i) {
      const double u = uLo + (uHi - uLo) * i / SimulatedSteps;
      at.push_back(i == 0 ? lo : i == SimulatedSteps ? hi : logAlpha ? std::pow(10.0, u) : u);
    }
    for (const std::optional<double>& mark : marks) {
      if (mark && *mark >= lo && *mark <= hi) at.push_back(*mark);
    }
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    const std::vector<std::int64_t> counts = SimulateCounts(plan_, at, {}, Threads());
    const auto level = [&](std::int32_t kp, std::size_t i) {
      return ShareOfDraws(counts[static_cast<std::size_t>(kp - 1) * at.size() + i], plan_.simulations).level;
    };
    std::vector<LevelCurve> curves;
    for (std::size_t c = 0; c < kps.size(); ++c) {
      LevelCurve curve{kps[c], {}, std::nullopt};
      // The level rises with alpha' in every draw: the points above the
      // floor are the last ones.
      for (std::size_t i = 0; i < at.size(); ++i) {
        const double value = level(curve.kp, i);
        if (value >= floor || !curve.points.empty()) curve.points.push_back({at[i], value});
      }
      if (marks[c]) {
        const auto i = static_cast<std::size_t>(std::lower_bound(at.begin(), at.end(), *marks[c]) - at.begin());
        curve.gridRule = CurvePoint{*marks[c], level(curve.kp, i)};
      }
      curves.push_back(std::move(curve));
    }
    return curves;
  }

 private:
  double alpha_;
  double precis_;
  SimulationPlan plan_;
};

LevelCurvesData Curves(const SearchAnswer& answer, CurveModel& model, const DetailRange& detailRange,
                       std::vector<std::int32_t> kps) {
  const SearchParams& params = answer.params;
  LevelCurvesData data;
  data.alpha = params.alpha;
  data.k = params.nmbTest;
  data.precis = params.precis;
  if (kps.empty()) kps = LevelCurveKPrimes(data.k, answer.rule.kOpt);
  for (const std::int32_t kp : kps) {
    if (kp < 1 || kp > data.k) throw FigureDataError("a curve's k' must lie in 1 .. k, not " + Int(kp));
  }
  if (answer.rule.kOpt >= 1 && answer.rule.kOpt <= data.k && answer.level) {
    data.kOpt = answer.rule.kOpt;
    data.alphaOpt = answer.rule.alphaOpt;
    data.level = *answer.level;
  }
  data.floor = LevelFloor(data.alpha);
  const std::vector<std::optional<double>> marks = model.GridRules(kps);
  data.curves = model.Curves(kps, marks, data.precis, 1, true, data.floor);

  // With many tests the optimum's neighbours climb within a few hundredths
  // of alpha' of each other and merge on the full axis: they are sampled
  // again over the stretch where they climb from the floor to one half.
  double lo = std::numeric_limits<double>::infinity();
  double hi = 0;
  for (const LevelCurve& curve : data.curves) {
    if (curve.kp == 1 || curve.kp == data.k || curve.points.empty()) continue;
    lo = std::min(lo, curve.points.front().alphap);
    for (const CurvePoint& point : curve.points) {
      if (point.level >= 0.5) {
        hi = std::max(hi, point.alphap);
        break;
      }
    }
  }
  if (data.k > AllCurvesUpTo && lo < hi) {
    LevelCurvesDetail detail;
    detail.climbLo = lo;
    detail.climbHi = hi;
    std::tie(detail.lo, detail.hi) = detailRange(lo, hi, data.precis);
    detail.curves = model.Curves(kps, marks, detail.lo, detail.hi, false, data.floor);
    data.detail = std::move(detail);
  }
  return data;
}

void CheckSearch(const SearchParams& params) {
  if (params.nmbTest < 1 || params.nmbTest > LargestSearchTests) {
    throw FigureDataError("the level curves need 1 to " + Int(LargestSearchTests) + " tests, not " +
                          Int(params.nmbTest));
  }
  if (!(params.precis > 0 && params.precis < 1)) throw FigureDataError("the precision must lie between 0 and 1");
  LevelFloor(params.alpha);
}

}  // namespace

std::vector<std::int32_t> LevelCurveKPrimes(std::int32_t k, std::int32_t kOpt) {
  if (k < 1) throw FigureDataError("the number of tests must be at least 1");
  std::vector<std::int32_t> kps;
  if (k <= AllCurvesUpTo) {
    for (std::int32_t kp = 1; kp <= k; ++kp) kps.push_back(kp);
    return kps;
  }
  const std::int32_t centre = std::clamp(kOpt, 1, k);
  kps.push_back(1);
  for (std::int32_t kp = std::max(centre - Neighbours, 2); kp <= std::min(centre + Neighbours, k - 1); ++kp) {
    kps.push_back(kp);
  }
  kps.push_back(k);
  return kps;
}

double LevelFloor(double alpha) {
  if (!(alpha > 0 && alpha < 1)) throw FigureDataError("alpha must lie between 0 and 1");
  return std::pow(10.0, std::floor(std::log10(alpha)) - 4);
}

LevelCurvesData LevelCurvesOf(const SearchAnswer& answer, const DetailRange& detailRange,
                              std::vector<std::int32_t> kps) {
  CheckSearch(answer.params);
  BinomialCurves model(answer.params.alpha, answer.params.nmbTest, answer.params.precis);
  return Curves(answer, model, detailRange, std::move(kps));
}

LevelCurvesData LevelCurvesOf(const SearchReply& reply, const DependenceRequest& model,
                              const DetailRange& detailRange, std::vector<std::int32_t> kps) {
  if (!reply.dependence) return LevelCurvesOf(reply.answer, detailRange, std::move(kps));
  const SearchParams& params = reply.answer.params;
  CheckSearch(params);
  const DependenceAnswer& dependence = *reply.dependence;
  std::unique_ptr<CurveModel> curves;
  if (dependence.model == DependenceAnswer::Model::Correlation) {
    if (!model.correlation || model.correlation->k != params.nmbTest) {
      throw FigureDataError("the simulated level curves need the correlation matrix the answer was searched under");
    }
    curves = std::make_unique<SimulatedCurves>(
        params.alpha, params.precis,
        PlanSimulation(model.correlation->values, params.nmbTest, dependence.sides, dependence.simulations,
                       dependence.seed));
  } else if (dependence.model == DependenceAnswer::Model::Equicorrelation && dependence.rho != 0) {
    curves = std::make_unique<EquicorrelatedCurves>(params.alpha, params.precis,
                                                    Equicorrelation{params.nmbTest, dependence.rho, dependence.sides});
  } else {
    // rho 0 is independence: the answer is the independent search's.
    curves = std::make_unique<BinomialCurves>(params.alpha, params.nmbTest, params.precis);
  }
  LevelCurvesData data = Curves(reply.answer, *curves, detailRange, std::move(kps));
  if (data.kOpt != 0) data.levelStdError = reply.levelStdError;
  data.dependence = DependenceLine(dependence);
  return data;
}

RulesData RulesOf(const RulesAnswer& answer) {
  const std::vector<RuleRow>& rows = answer.rows;
  const std::optional<RulePowers>& power = answer.power;
  RulesData data;
  data.alpha = answer.alpha;
  data.k = answer.k;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    RuleLine line;
    line.kp = rows[i].kp;
    if (rows[i].rule.kOpt != 0) line.alphaOpt = rows[i].rule.alphaOpt;
    line.alphaCritical = rows[i].alphaCritical;
    if (power) line.power = power->power[i];
    data.rows.push_back(line);
  }
  if (power) {
    data.delta = answer.effect->delta;
    data.withEffect = answer.effect->withEffect;
    data.stoufferPower = power->stoufferPower;
    data.singlePower = power->singlePower;
    if (power->recommended) data.recommendedKp = power->recommended->kp;
    if (answer.closest.kOpt != 0) data.closestKp = answer.closest.kOpt;
  }
  return data;
}

RulesData RulesOf(const RulesReply& reply) {
  RulesData data = RulesOf(reply.answer);
  if (reply.dependence) data.dependence = DependenceLine(*reply.dependence);
  return data;
}

PValuesData PValuesOf(const ApplyRequest& request, const Decision& decision, std::span<const double> pValues) {
  PValuesData data;
  data.sorted.assign(pValues.begin(), pValues.end());
  std::sort(data.sorted.begin(), data.sorted.end());
  data.alpha = request.alpha;
  data.kOpt = decision.rule.kOpt;
  data.alphaOpt = decision.rule.alphaOpt;
  data.level = decision.level;
  data.significant = decision.significant;
  data.kthSmallest = decision.kthSmallest;
  data.reject = decision.reject;
  data.wilkinsonP = decision.wilkinsonP;
  return data;
}

PValuesData PValuesOf(const ApplyReply& reply, std::span<const double> pValues) {
  PValuesData data = PValuesOf(reply.request, reply.decision, pValues);
  data.wilkinsonP = reply.wilkinsonP;
  if (!reply.dependence) return data;
  if (reply.significantScaled) {
    data.meff = reply.dependence->meff;
    data.significantScaled = reply.significantScaled;
  }
  data.dependence = DependenceLine(*reply.dependence);
  return data;
}

ProfileData ProfileOf(const ApplyReply& reply) {
  ProfileData data;
  data.k = reply.decision.k;
  data.alpha = reply.request.alpha;
  if (!reply.profile) return data;
  data.method = std::string(PcMethodName(reply.profile->method));
  for (const ProfilePoint& point : reply.profile->points) data.points.push_back({point.u, point.pcP, point.pcPMonotone});
  data.replicatedAtLeast = reply.profile->replicatedAtLeast;
  if (reply.dependence) data.dependence = DependenceLine(*reply.dependence);
  return data;
}

}  // namespace parvolane::api
