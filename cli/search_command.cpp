#include <cstdint>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/plot_output.h"
#include "core/number_text.h"
#include "core/search.h"
#include "plot/pictures.h"
#include "results/results_file.h"
#include "stats/rules.h"

namespace parvolane::cli {
namespace {

// The window's result message, built from the same conversions.
std::string ResultMessage(const SearchResult& result) {
  return "    Optimal k is: " + FormatInteger(result.kOpt) + "\n\n" + "Optimal alpha is: " +
         FormatDecimal(result.alphaOpt);
}

struct Row {
  SearchParams params;
  SearchResult result;
  std::optional<double> level;
  std::optional<double> alphaCritical;
};

Json RowJson(const Row& row) {
  Json j;
  j["alpha"] = row.params.alpha;
  j["nmbTest"] = row.params.nmbTest;
  j["kfix"] = row.params.kfix;
  j["a1fix"] = row.params.a1fix;
  j["precis"] = row.params.precis;
  j["kOpt"] = row.result.kOpt;
  j["alphaOpt"] = row.result.alphaOpt;
  j["bestDiff"] = row.result.bestDiff;
  j["level"] = JsonNumber(row.level);
  j["alphaCritical"] = JsonNumber(row.alphaCritical);
  j["message"] = ResultMessage(row.result);
  return j;
}

// The search of one run, with the values JSON and the table add to it.
Row Search(const SearchParams& params) {
  Row row{params, {}, std::nullopt, std::nullopt};
  WithTestsLimit(params.nmbTest, [&] {
    row.result = SearchOptimum(params);
    return std::string();
  });
  row.level = RuleLevel(params.nmbTest, row.result);
  if (row.result.kOpt != 0) row.alphaCritical = RuleCriticalLevel(params.nmbTest, row.result.kOpt, params.alpha);
  return row;
}

// The run's line in the results file, as the Go command writes it.
void Record(TextFile* resultsFile, const Row& row) {
  if (resultsFile != nullptr) AppendResultLine(*resultsFile, row.params, row.result);
}

std::string Single(const SearchOptions& options, const SearchParams& params, TextFile* file) {
  const Row row = Search(params);
  // A picture the run cannot draw fails it before its line is recorded.
  const std::optional<plot::Figure> figure = BuildPicture(options.plot, [&] {
    return plot::LevelCurvesFigure({params.alpha, params.nmbTest, params.precis, row.result.kOpt, row.result.alphaOpt, {}});
  });
  Record(file, row);
  WritePicture(options.plot, figure);
  return options.json ? JsonLine(RowJson(row)) : ResultMessage(row.result) + "\n";
}

std::string Table(const SearchOptions& options, const SearchParams& params, std::int32_t lastTests, TextFile* file) {
  std::string output = options.json ? "" : "k\tkOpt\talphaOpt\tbestDiff\tlevel\talphaCritical\n";
  for (std::int64_t k = params.nmbTest; k <= lastTests; ++k) {
    SearchParams at = params;
    at.nmbTest = static_cast<std::int32_t>(k);
    const Row row = Search(at);
    Record(file, row);
    if (options.json) {
      output += JsonLine(RowJson(row));
    } else {
      output += FormatInteger(k) + "\t" + FormatInteger(row.result.kOpt) + "\t" + Shortest(row.result.alphaOpt) +
                "\t" + Shortest(row.result.bestDiff) + "\t" + TsvCell(row.level) + "\t" +
                TsvCell(row.alphaCritical) + "\n";
    }
  }
  return output;
}

}  // namespace

std::string WithTestsLimit(std::int64_t k, const std::function<std::string()>& run) {
  try {
    return run();
  } catch (ArithmeticError& e) {
    if (e.kind() == ArithmeticKind::Overflow && k > LargestSearchTests) {
      e.AddContext("k = " + std::to_string(k) + ": the search overflows from k = " +
                   std::to_string(LargestSearchTests + 1) + " tests on");
    }
    throw;
  }
}

std::string RunSearch(const SearchOptions& options) {
  CheckPlotName(options.plot);
  if (options.plot && options.testsTo) {
    throw UsageError("--plot draws the curves of one search and cannot be used with --tests-to");
  }
  // The fields are read in the Go command's order, so the first text that
  // does not read is the one reported.
  SearchParams params{0.05, 2, 0, 0, 0.0001};
  if (options.alpha) params.alpha = ParseDecimal(*options.alpha);
  if (options.tests) params.nmbTest = ParseCount(*options.tests);
  if (options.kFixed) params.kfix = ParseCount(*options.kFixed);
  if (options.alphaFixed) params.a1fix = ParseDecimal(*options.alphaFixed);
  if (options.precision) params.precis = ParseDecimal(*options.precision);
  std::optional<std::int32_t> lastTests;
  if (options.testsTo) lastTests = ParseCount(*options.testsTo);

  TextFile resultsFile;
  TextFile* file = nullptr;
  if (options.resultsFile) {
    PrepareResultsFile(resultsFile, *options.resultsFile, ActivationHeader);
    file = &resultsFile;
  }

  return lastTests ? Table(options, params, *lastTests, file) : Single(options, params, file);
}

}  // namespace parvolane::cli
