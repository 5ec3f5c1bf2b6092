#pragma once

// The library's answers when the k tests are dependent (stats/dependence.h):
// the same requests as api/parvolane.h with a dependence model beside them,
// the same answers with the model's figures added. A model that resolves to
// independence (rho 0, or a matrix whose off-diagonal entries are all 0)
// takes the independent functions themselves, so every figure the two
// answers share has the same bits.
//
// Errors: UsageError for a model that makes no sense (Argument::Rho,
// Simulations, Seed, Meff, MeffMethod, Correlation); InputError for a matrix
// whose size is not the number of tests; what the independent functions
// raise.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/parvolane.h"
#include "data/correlation_reader.h"
#include "stats/dependence.h"
#include "stats/model_search.h"

namespace parvolane::api {

inline constexpr std::int64_t DefaultSimulations = 100000;
inline constexpr std::int64_t FewestSimulations = 1000;
inline constexpr std::int64_t MostSimulations = 100000000;
inline constexpr std::uint64_t DefaultSeed = 1;

struct DependenceRequest {
  std::optional<double> rho;                     // equicorrelation, 0 <= rho < 1
  std::optional<CorrelationMatrix> correlation;  // any matrix (as read)
  std::optional<double> meff;                    // apply only: a given effective number
  std::optional<MeffMethod> meffMethod;          // apply only, with a correlation matrix
  bool twoSided = false;
  std::optional<std::int64_t> simulations;       // a simulated matrix only; DefaultSimulations
  std::optional<std::uint64_t> seed;             // a simulated matrix only; DefaultSeed
};

// The model as it was applied, for the "dependence" object of the answers.
struct DependenceAnswer {
  enum class Model { Equicorrelation, Correlation, Meff } model = Model::Equicorrelation;
  double rho = 0;                   // Equicorrelation
  int sides = 1;                    // Equicorrelation, Correlation
  std::int32_t k = 0;               // Correlation
  std::int64_t simulations = 0;     // Correlation
  std::uint64_t seed = 0;           // Correlation
  std::string method;               // Meff: "nyholt" .. "galwey", or "user"
  std::int32_t meff = 0;            // Meff
};

// ---------------------------------------------------------------- search --

struct DependentSearchAnswer {
  SearchAnswer answer;                  // level and alphaCritical are the model's
  DependenceAnswer dependence;
  std::optional<double> levelStdError;  // simulated levels only
  std::optional<double> levelIndependent;  // the binomial level of the same rule
};

// The closest rule under the model. request.tests is k; a correlation matrix
// of another size is an InputError (k = 0 in the request takes the matrix's
// size). alphaCritical is none for a simulated matrix.
//   DependentSearch({0.05, 10, 6}, {.rho = 0.3}) -> alphaOpt 0.1724, level ~0.049980
DependentSearchAnswer DependentSearch(SearchRequest request, const DependenceRequest& model);

// ----------------------------------------------------------------- rules --

struct DependentRuleRow {
  std::optional<double> levelStdError;
  std::optional<double> levelIndependent;
  std::optional<double> independentAlphaOpt;   // the independence rule's alpha' for this k'
  std::optional<double> independentRuleLevel;  // that rule's level under the model
};

struct DependentRulesAnswer {
  RulesAnswer answer;  // rows, powers and the closest rule under the model
  DependenceAnswer dependence;
  std::vector<DependentRuleRow> extra;  // one per row
};

DependentRulesAnswer DependentRules(RulesRequest request, const DependenceRequest& model);

// ----------------------------------------------------------------- apply --

struct DependentDecision {
  Decision decision;  // rule, level, significant, reject, voteP under the model
  DependenceAnswer dependence;
  std::optional<double> levelStdError;
  double levelIndependent = 0;
  std::optional<double> wilkinsonP;          // none under an effective number
  std::optional<std::int32_t> significantScaled;  // effective number only: round(s m / k)
};

// The rule under the model for the count of pValues, applied by the count
// rule of every route (stats/apply.h DecideByCount): reject holds exactly
// when wilkinsonP <= level. Under an effective number m the rule is the
// search's rule for m tests and the count is rescaled as poolr's binomtest
// does (decision.wilkinsonP is then 0 and wilkinsonP none). Raises
// NoRuleError as Apply.
DependentDecision DependentApply(const ApplyRequest& request, const DependenceRequest& model,
                                 std::span<const double> pValues);

// Applies one request under an equicorrelation to many sets of p-values (a
// table's rows): each count k of p-values is its own k, its rule searched
// once under the model and kept. Outcomes and errors as RowApplier's (an
// error while a count's rule is searched names the row: "line 7: 3
// p-values"); levelIndependent beside each.
// Rows are decided on up to `threads` threads; the outcomes do not depend on
// their number.
class DependentRowApplier {
 public:
  // Raises UsageError for a model other than an equicorrelation, naming the
  // argument given (Correlation, Meff, MeffMethod, Simulations or Seed).
  DependentRowApplier(const ApplyRequest& request, const DependenceRequest& model, unsigned threads = 1);

  const DependenceAnswer& dependence() const noexcept { return dependence_; }

  // As RowApplier::Decide; levelIndependent[i] is row i's rule's binomial
  // level (0 without a decision), in place like out[i] when decided is
  // called for the piece holding row i.
  void Decide(std::span<const PValueRow> rows, std::vector<RowOutcome>& out, std::vector<double>& levelIndependent,
              const RowApplier::PieceDecided& decided = {});

 private:
  struct CountEntry {
    std::unique_ptr<GridLevels> levels;  // the grid the rule was searched on
    CountRule rule;                       // the decision's rule, level and critical level
    std::optional<ModelCountLevels> countLevels;  // none: no rule, see note
    double levelIndependent = 0;
    std::string note;
  };
  const CountEntry& RuleFor(std::int32_t k, std::size_t line);

  ApplyRequest request_;
  DependenceRequest model_;
  DependenceAnswer dependence_;
  unsigned threads_;
  std::optional<RowApplier> independent_;  // rho 0
  std::map<std::int32_t, CountEntry> rules_;
};

}  // namespace parvolane::api
