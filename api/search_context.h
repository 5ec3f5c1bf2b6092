#pragma once

// The context the library's errors carry when a count's rule is searched,
// for every route (independent, under a model, one set or a table's rows):
// an arithmetic message alone would not tell a researcher which count, or
// which row of their table, is the cause. Internal to api/.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/errors.h"
#include "core/search.h"
#include "stats/apply.h"

namespace parvolane::api {

// Returns run(); an overflow from more than LargestSearchTests tests gets the
// context "<what>: the search overflows from k = 1030 tests on", as the
// window's search overflows from there on.
template <typename Run>
auto WithTestsLimit(std::int64_t k, const std::string& what, Run run) -> decltype(run()) {
  try {
    return run();
  } catch (ArithmeticError& e) {
    if (e.kind() == ArithmeticKind::Overflow && k > LargestSearchTests) {
      e.AddContext(what + ": the search overflows from k = " + std::to_string(LargestSearchTests + 1) +
                   " tests on");
    }
    throw;
  }
}

// Returns search(), the rule of the count k of a table's row at `line`, or
// none with note set to the text of its NoRuleError (the row then has an
// outcome without a decision). Any other error of ours is raised with the
// row as its context when it has none:
//   "line 7: 1030 p-values: the search overflows from k = 1030 tests on"
//   "line 7: 1031 p-values"   (any other error)
template <typename Search>
auto RowRule(std::int32_t k, std::size_t line, std::string& note, Search search)
    -> std::optional<decltype(search())> {
  const std::string where = "line " + std::to_string(line) + ": " + std::to_string(k) + " p-values";
  try {
    return WithTestsLimit(k, where, search);
  } catch (const NoRuleError& e) {
    note = e.what();
    return std::nullopt;
  } catch (Error& e) {
    if (e.context().empty()) e.AddContext(where);
    throw;
  }
}

// u - 1, the effects a rule for H0^{u/k} takes as sure, after checking u
// against the k tests: UsageError outside 1 .. k.
inline std::int32_t SureEffects(std::int32_t u, std::int32_t k) {
  if (u < 1 || u > k) {
    throw UsageError(Argument::Replicated, "must lie between 1 and the number of tests (" + std::to_string(k) +
                                               "), got " + std::to_string(u));
  }
  return u - 1;
}

// A fixed k' of a rule for H0^{u/k}, u > 1, counts the sure effects and at
// least one null: UsageError outside u .. k.
inline void CheckReplicatedKFixed(std::int32_t kFixed, std::int32_t u, std::int32_t k) {
  if (u > 1 && kFixed != 0 && (kFixed < u || kFixed > k)) {
    throw UsageError(Argument::KFixed, "must be 0 or lie between the replication count (" + std::to_string(u) +
                                           ") and the number of tests (" + std::to_string(k) + "), got " +
                                           std::to_string(kFixed));
  }
}

}  // namespace parvolane::api
