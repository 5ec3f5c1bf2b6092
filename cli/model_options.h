#pragma once

// The options of correlated tests, shared by search, rules and apply:
//   --rho R, --correlation FILE, --simulations N, --seed S, --two-sided,
//   and in apply --meff M, --meff-method nyholt|liji|gao|galwey.
// Their texts are kept until the command runs, as the other options are; a
// text that does not read is a usage error naming the option. Without any
// of them a command's output is what it was before.

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <optional>
#include <string>

#include "api/dependence.h"

namespace parvolane::cli {

class ModelOptions {
 public:
  // Adds the options to app; the effective-number options only for apply.
  void AddOptions(CLI::App& app, bool apply);
  // Whether any of them was given.
  bool Given() const;
  // The request; the matrix file is read here (an InputError names its line,
  // row and column, with the file as the context).
  api::DependenceRequest Read(std::istream& in) const;

  CLI::Option* rho() const noexcept { return rhoOption_; }
  CLI::Option* correlation() const noexcept { return correlationOption_; }

 private:
  std::optional<std::string> rho_, correlation_, simulations_, seed_, meff_, meffMethod_;
  bool twoSided_ = false;
  CLI::Option* rhoOption_ = nullptr;
  CLI::Option* correlationOption_ = nullptr;
};

}  // namespace parvolane::cli
