#pragma once

// rules: one row per k' = 1 .. k, the search's rule with that k' fixed, its
// level, the exact critical alpha' and the gap to alpha; with an effect
// model (--effect or --single-power, --with-effect) the power of each rule,
// then the recommended rule and the reference powers. A table, or one JSON
// object with --json.

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <optional>
#include <string>

#include "api/parvolane.h"
#include "cli/model_options.h"
#include "cli/output.h"

namespace parvolane::cli {

class RulesCommand {
 public:
  void AddOptions(CLI::App& app);
  void Run(std::istream& in, CommandOutput& out) const;

 private:
  std::optional<std::string> alpha_, tests_, precision_, replicated_, effect_, singlePower_, withEffect_, plot_;
  bool json_ = false;
  ModelOptions model_;
};

}  // namespace parvolane::cli
