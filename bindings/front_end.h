#pragma once

// What the Python module and the R package share beyond the library itself:
// their names for the quantities a usage error is about, the message a
// user sees for any of our errors, and the checks on p-values that arrive
// as numbers rather than as a file (the companion's reader checks its own).
// Both languages name the arguments alike (alpha, tests, k_fixed, ...), so
// one table serves both. Header-only: the R package copies it as it is.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

namespace parvolane::bindings {

// The argument of search(), rules(), apply() and apply_rows() a usage error
// is about; the companion puts its option name in the same place.
inline std::string ArgumentNameInCall(Argument argument) {
  switch (argument) {
    case Argument::None: return "";
    case Argument::Alpha: return "alpha";
    case Argument::Tests: return "tests";
    case Argument::KFixed: return "k_fixed";
    case Argument::AlphaFixed: return "alpha_fixed";
    case Argument::Precision: return "precision";
    case Argument::Effect: return "effect";
    case Argument::SinglePower: return "single_power";
    case Argument::WithEffect: return "with_effect";
    case Argument::Rho: return "rho";
    case Argument::Correlation: return "correlation";
    case Argument::Simulations: return "simulations";
    case Argument::Seed: return "seed";
    case Argument::Meff: return "meff";
    case Argument::MeffMethod: return "meff_method";
    case Argument::TwoSided: return "two_sided";
  }
  return "";
}

enum class ErrorClass { Usage, Input, Arithmetic, Other };

inline ErrorClass ClassOf(const Error& e) {
  if (dynamic_cast<const UsageError*>(&e) != nullptr) return ErrorClass::Usage;
  if (dynamic_cast<const InputError*>(&e) != nullptr) return ErrorClass::Input;
  if (dynamic_cast<const ArithmeticError*>(&e) != nullptr) return ErrorClass::Arithmetic;
  return ErrorClass::Other;
}

// The companion's message without its program name: a usage error names the
// argument ("effect must be a finite number >= 0, got -1"); any other error
// is its context line, if it has one, then the text as an error box shows
// it ("k = 1030: the search overflows from k = 1030 tests on\nDébordement en
// virgule flottante.").
inline std::string MessageOf(const Error& e) {
  if (const auto* usage = dynamic_cast<const UsageError*>(&e)) {
    if (usage->argument() == Argument::None) return usage->what();
    return ArgumentNameInCall(usage->argument()) + " " + usage->predicate();
  }
  std::string message = e.context().empty() ? "" : e.context() + "\n";
  return message + ErrorDisplayText(e.what());
}

// The dependence-model arguments the companion is gaining; until the library
// has them, a call that names one is refused rather than silently run as if
// the tests were independent.
inline constexpr std::string_view ModelArguments[] = {"rho",         "correlation", "meff", "meff_method",
                                                      "two_sided",   "simulations", "seed"};

inline bool IsModelArgument(std::string_view name) {
  for (std::string_view known : ModelArguments) {
    if (known == name) return true;
  }
  return false;
}

inline std::string ModelNotAvailable(std::string_view name) {
  return std::string(name) +
         ": the dependence models are not available in this version of parvolane; its tests are taken as "
         "independent";
}

// Why value cannot be a p-value, or "" when it can; NaN is a missing value
// and is dropped before this is asked.
inline std::string NotAPValue(double value) {
  if (!std::isfinite(value)) return "is not a p-value: it is not a finite number";
  if (value < 0) return "is not a p-value: it is below 0";
  if (value > 1) return "is not a p-value: it is above 1";
  return "";
}

// A value as a message shows it: the shortest text that reads back to it.
inline std::string ShownValue(double value) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 32 bytes always hold the shortest form of a double
  return std::string(buffer, end);
}

// The p-values of one set, missing ones (NaN) dropped. Raises InputError for
// a value outside [0, 1] (naming its position in `name`, counted from
// firstIndex as the language counts) and for fewer than 2 p-values, as the
// companion's reader does for a file.
//   CheckedPValues({0.01, NaN, 0.3}, "p", 1) -> {0.01, 0.3}
//   CheckedPValues({0.01, 2}, "p", 1)        -> "p[2] = 2 is not a p-value: it is above 1"
inline std::vector<double> CheckedPValues(std::span<const double> values, const std::string& name,
                                          std::size_t firstIndex) {
  std::vector<double> kept;
  kept.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::isnan(values[i])) continue;
    const std::string problem = NotAPValue(values[i]);
    if (!problem.empty()) {
      throw InputError(name + "[" + std::to_string(i + firstIndex) + "] = " + ShownValue(values[i]) + " " + problem);
    }
    kept.push_back(values[i]);
  }
  if (kept.empty()) throw InputError(name + " holds no p-values");
  if (kept.size() == 1) throw InputError(name + " holds only 1 p-value; at least 2 are needed");
  return kept;
}

// The error for a value of a table that is no p-value; row and column are
// 1-based, as the rows' `line` column is.
inline InputError TableValueError(std::size_t row, std::size_t column, double value) {
  return InputError("row " + std::to_string(row) + ", column " + std::to_string(column) + ": " +
                        ShownValue(value) + " " + NotAPValue(value),
                    row, column);
}

}  // namespace parvolane::bindings
