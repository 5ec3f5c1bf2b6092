#pragma once

// What the pictures of the answers draw, as plain data: every number and
// curve point is taken from an answer or computed here below the drawing
// (api/figure_builders.h fills these from the answers), so that the pictures
// (plot/pictures.h) only lay out and word them. Nothing here computes: the
// header holds data only, for the drawing to include without the statistics.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"

namespace parvolane::api {

// Data a picture cannot be made of (a k outside the search's range, p-values
// out of order): the caller's fault, named in the message.
class FigureDataError : public Error {
 public:
  using Error::Error;
};

// ---------------------------------------------------------------------------
// search: the level curves.

struct CurvePoint {
  double alphap = 0;
  double level = 0;
};

// The overall level P(k', alpha') of one k' against alpha', under the
// answer's model (the binomial tail under independence).
struct LevelCurve {
  std::int32_t kp = 0;
  std::vector<CurvePoint> points;      // alpha' ascending; empty: below the floor throughout
  std::optional<CurvePoint> gridRule;  // the grid rule with k' fixed and its level; none below alpha
};

// The curves again over [lo, hi] on a linear alpha' axis, where the
// optimum's neighbours climb within a few hundredths of alpha' of each other.
struct LevelCurvesDetail {
  double climbLo = 0;  // where the neighbours leave the floor, and where the last reaches one half
  double climbHi = 0;
  double lo = 0;       // the range the curves are sampled over: the detail axis's range
  double hi = 0;
  std::vector<LevelCurve> curves;  // one per curve of the main panel, in its order
};

struct LevelCurvesData {
  double alpha = 0.05;        // the overall level asked for, 0 < alpha < 1
  std::int32_t k = 0;         // number of tests
  double precis = 0.0001;     // grid step: the alpha' axis starts here
  std::int32_t kOpt = 0;      // the answer's rule; 0: none (nothing highlighted)
  double alphaOpt = 0;
  double level = 0;           // the answer's level of its rule (kOpt >= 1)
  std::optional<double> levelStdError;  // a simulated level's
  double floor = 1e-6;        // the lowest level drawn
  std::vector<LevelCurve> curves;       // over [precis, 1] for a log alpha' axis
  std::optional<LevelCurvesDetail> detail;
  std::string dependence;     // the model's line; empty under independence
};

// ---------------------------------------------------------------------------
// rules: every k' with its alpha', and the power with an effect.

struct RuleLine {
  std::int32_t kp = 0;
  std::optional<double> alphaOpt;       // the grid rule with k' fixed; empty: none below alpha
  std::optional<double> alphaCritical;  // the exact alpha' with level alpha
  std::optional<double> power;          // with an effect model
};

struct RulesData {
  double alpha = 0.05;
  std::int32_t k = 0;
  std::vector<RuleLine> rows;  // one per k', ascending kp
  // With an effect model (all three come together):
  std::optional<double> delta;              // the effect δ of a test with effect
  std::optional<std::int32_t> withEffect;   // m, the number of tests with the effect
  std::optional<double> stoufferPower;      // the combined z-test's power
  std::optional<double> singlePower;        // one test alone at level alpha
  std::optional<std::int32_t> recommendedKp;  // the k' of largest power
  std::optional<std::int32_t> closestKp;      // the plain search's k' (level closest to alpha)
  std::string dependence;                   // the model's line; empty under independence
};

// ---------------------------------------------------------------------------
// apply: the observed p-values.

struct PValuesData {
  std::vector<double> sorted;  // the k observed p-values, ascending, in [0, 1]
  double alpha = 0.05;
  std::int32_t kOpt = 0;       // the rule applied, 1 <= kOpt <= k
  double alphaOpt = 0;
  double level = 0;            // the rule's overall level
  std::int32_t significant = 0;  // the answer's count of p-values <= alphaOpt
  double kthSmallest = 0;        // the answer's kOpt-th smallest p-value
  bool reject = false;
  std::optional<double> wilkinsonP;  // the combined p-value of the kOpt-th smallest p
  // Under an effective number m of tests: the rule is that of m tests, and
  // the decision is taken on the count rescaled to m.
  std::optional<std::int32_t> meff;
  std::optional<std::int32_t> significantScaled;
  std::string dependence;      // the model's line; empty under independence
};

// ---------------------------------------------------------------------------
// apply --profile: the partial-conjunction p-value of every u.

struct ProfilePointData {
  std::int32_t u = 0;
  double pcP = 1;
  double pcPMonotone = 1;
};

struct ProfileData {
  std::int32_t k = 0;                   // the count of p-values
  double alpha = 0.05;
  std::string method;                   // "rule", "simes", ...
  std::vector<ProfilePointData> points;  // u = 1 .. (at most k), ascending
  std::int32_t replicatedAtLeast = 0;   // the largest u whose monotone pcP is <= alpha; 0: none
  std::string dependence;               // the model's line; empty under independence
};

}  // namespace parvolane::api
