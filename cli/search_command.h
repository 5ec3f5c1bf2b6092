#pragma once

// search: the window's search for one k or a table of k, with the level and
// the critical level of the rule, the results file and the level curves.
//   default    the window's result message, then one newline:
//              "    Optimal k is: 2\n\nOptimal alpha is: 0.2236\n"
//   --json     one JSON object on one line: alpha, nmbTest, kfix, a1fix,
//              precis, kOpt, alphaOpt, bestDiff, level, alphaCritical,
//              message; every double reads back to the same bits.
//   --tests-to a tab-separated table, one row per k from --tests up to
//              --tests-to: "k kOpt alphaOpt bestDiff level alphaCritical",
//              NA for a missing value; with --json one object per line.
//   --results FILE appends each run's line to FILE exactly as the window's
//              Go command does, creating a missing FILE with its header.

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <optional>
#include <string>

#include "cli/model_options.h"
#include "cli/output.h"

namespace parvolane::cli {

class SearchCommand {
 public:
  // Adds the options to app (a subcommand, or the program itself, whose
  // options are those of search).
  void AddOptions(CLI::App& app);
  // Whether any option was given (the program's own options may not be
  // mixed with a subcommand word).
  const CLI::App* app() const noexcept { return app_; }
  void Run(std::istream& in, CommandOutput& out) const;

 private:
  CLI::App* app_ = nullptr;
  std::optional<std::string> alpha_, tests_, kFixed_, alphaFixed_, precision_, replicated_, testsTo_, resultsFile_, plot_;
  bool json_ = false;
  ModelOptions model_;
};

}  // namespace parvolane::cli
