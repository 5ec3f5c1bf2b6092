#pragma once

// The companion's subcommands. Each parses into a plain struct (the
// dispatcher in search_cli.cpp fills it from the command line), calls the
// core and the statistics, and returns everything it prints on stdout, so
// that nothing reaches stdout before the whole command has succeeded.
//
// Texts of numbers (alpha, tests, k', alpha', precision, the effect model)
// are read as the window reads its fields: ParseDecimal / ParseCount with the
// regional decimal mark, no range checks; a default is the value itself.
// P-value files are read by data/pvalue_reader.h, with "." unless
// --decimal-comma.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"

namespace parvolane::cli {

using parvolane::UsageError;

struct SearchOptions {
  std::optional<std::string> alpha, tests, kFixed, alphaFixed, precision, testsTo, resultsFile, plot;
  bool json = false;
};

struct RulesOptions {
  std::optional<std::string> alpha, tests, precision, effect, singlePower, withEffect, plot;
  bool json = false;
};

struct ApplyOptions {
  std::optional<std::string> alpha, kFixed, alphaFixed, precision, column, id, plot;
  std::vector<std::string> columns;
  std::string file = "-";  // "-": standard input
  bool decimalComma = false;
  bool json = false;
  bool rows = false;
};

// Calls run; an overflow of the search with more than LargestSearchTests
// tests is rethrown with that limit named as its context.
std::string WithTestsLimit(std::int64_t k, const std::function<std::string()>& run);

// --plot FILE: raises UsageError unless FILE names a picture format (.svg or
// .png), before any work is done.
void CheckPlotName(const std::optional<std::string>& path);

std::string RunSearch(const SearchOptions& options);
std::string RunRules(const RulesOptions& options);
std::string RunApply(const ApplyOptions& options, std::istream& in);

}  // namespace parvolane::cli
