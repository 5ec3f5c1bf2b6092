#include "cli/search_command.h"

#include <cstdint>
#include <optional>
#include <string>

#include "api/figure_builders.h"
#include "api/parvolane.h"
#include "cli/options.h"
#include "cli/plot_output.h"
#include "core/number_text.h"
#include "plot/pictures.h"
#include "results/results_file.h"

namespace parvolane::cli {
namespace {

// The window's result message, built from the same conversions.
std::string ResultMessage(const SearchResult& result) {
  return "    Optimal k is: " + FormatInteger(result.kOpt) + "\n\n" + "Optimal alpha is: " +
         FormatDecimal(result.alphaOpt);
}

Json AnswerJson(const api::SearchAnswer& answer) {
  Json j;
  j["alpha"] = answer.params.alpha;
  j["nmbTest"] = answer.params.nmbTest;
  j["kfix"] = answer.params.kfix;
  j["a1fix"] = answer.params.a1fix;
  j["precis"] = answer.params.precis;
  j["kOpt"] = answer.rule.kOpt;
  j["alphaOpt"] = answer.rule.alphaOpt;
  j["bestDiff"] = answer.rule.bestDiff;
  j["level"] = JsonNumber(answer.level);
  j["alphaCritical"] = JsonNumber(answer.alphaCritical);
  j["message"] = ResultMessage(answer.rule);
  return j;
}

std::string AnswerRow(const api::SearchAnswer& answer) {
  return FormatInteger(answer.params.nmbTest) + "\t" + FormatInteger(answer.rule.kOpt) + "\t" +
         Shortest(answer.rule.alphaOpt) + "\t" + Shortest(answer.rule.bestDiff) + "\t" + TsvCell(answer.level) +
         "\t" + TsvCell(answer.alphaCritical) + "\n";
}

}  // namespace

void SearchCommand::AddOptions(CLI::App& app) {
  app_ = &app;
  const api::SearchRequest defaults;
  AddText(app, "--alpha", alpha_, "desired overall level", DefaultText(defaults.alpha));
  AddText(app, "--tests", tests_, "number of tests k", DefaultText(defaults.tests));
  AddText(app, "--k-fixed", kFixed_, "fixed k'; 0 scans k'", DefaultText(defaults.kFixed));
  AddText(app, "--alpha-fixed", alphaFixed_, "fixed alpha'; 0 scans alpha'", DefaultText(defaults.alphaFixed));
  AddText(app, "--precision", precision_, "step of the alpha' grid", DefaultText(defaults.precision));
  CLI::Option* testsTo = AddText(app, "--tests-to", testsTo_, "tabulate the optimum for k = --tests ... TEXT");
  AddText(app, "--results", resultsFile_, "append each run's line to the results file FILE")
      ->type_name("FILE")
      ->check([](const std::string& name) { return name.empty() ? "needs a file name" : ""; });
  AddPlotOption(app, plot_, "draw the level curves into FILE.svg or FILE.png")->excludes(testsTo);
  app.add_flag("--json", json_, "write JSON instead of the result message");
  model_.AddOptions(app, false);
}

void SearchCommand::Run(std::istream& in, CommandOutput& out) const {
  if (model_.Given()) {
    RunModel(in, out);
    return;
  }
  // The fields are read in the Go command's order, so the first text that
  // does not read is the one reported.
  const api::SearchRequest defaults;
  api::SearchRequest request;
  request.alpha = ReadDecimal(alpha_, defaults.alpha);
  request.tests = ReadCount(tests_, defaults.tests);
  request.kFixed = ReadCount(kFixed_, defaults.kFixed);
  request.alphaFixed = ReadDecimal(alphaFixed_, defaults.alphaFixed);
  request.precision = ReadDecimal(precision_, defaults.precision);
  std::optional<std::int32_t> lastTests;
  if (testsTo_) lastTests = ReadCount(testsTo_, 0);

  TextFile resultsFile;
  const bool record = resultsFile_.has_value();
  if (record) PrepareResultsFile(resultsFile, *resultsFile_, ActivationHeader);
  const auto recordLine = [&](const api::SearchAnswer& answer) {
    if (record) AppendResultLine(resultsFile, answer.params, answer.rule);
  };

  if (lastTests) {
    if (!json_) out.Write("k\tkOpt\talphaOpt\tbestDiff\tlevel\talphaCritical\n");
    api::SearchTable(request, *lastTests, [&](const api::SearchAnswer& answer) {
      recordLine(answer);
      out.Write(json_ ? JsonLine(AnswerJson(answer)) : AnswerRow(answer));
    });
    return;
  }
  const api::SearchAnswer answer = api::Search(request);
  // A picture the run cannot draw fails it before its line is recorded.
  const std::optional<plot::Figure> figure = BuildPicture(
      plot_, [&] { return plot::LevelCurvesFigure(api::LevelCurvesOf(answer, plot::DetailAlphaRange)); });
  recordLine(answer);
  WritePicture(plot_, figure);
  out.Write(json_ ? JsonLine(AnswerJson(answer)) : ResultMessage(answer.rule) + "\n");
}

void SearchCommand::RunModel(std::istream& in, CommandOutput& out) const {
  if (testsTo_) throw UsageError("--tests-to does not apply under a dependence model");
  if (resultsFile_) throw UsageError("--results records the window's searches; it does not apply under a dependence model");
  const api::SearchRequest defaults;
  api::SearchRequest request;
  request.alpha = ReadDecimal(alpha_, defaults.alpha);
  // Without --tests a correlation matrix gives k.
  request.tests = tests_ ? ReadCount(tests_, defaults.tests) : 0;
  request.kFixed = ReadCount(kFixed_, defaults.kFixed);
  request.alphaFixed = ReadDecimal(alphaFixed_, defaults.alphaFixed);
  request.precision = ReadDecimal(precision_, defaults.precision);
  api::DependenceRequest model = model_.Read(in);
  if (request.tests == 0 && !model.correlation) request.tests = defaults.tests;
  const api::DependentSearchAnswer dependent = api::DependentSearch(request, model);
  const api::SearchAnswer& answer = dependent.answer;
  const std::optional<plot::Figure> figure = BuildPicture(plot_, [&] {
    return plot::LevelCurvesFigure(api::LevelCurvesOf(dependent, model, plot::DetailAlphaRange));
  });
  WritePicture(plot_, figure);
  if (!json_) {
    out.Write(ResultMessage(answer.rule) + "\n" + api::DependenceLine(dependent.dependence) + "\n");
    return;
  }
  Json j = AnswerJson(answer);
  j["levelStdError"] = JsonNumber(dependent.levelStdError);
  j["levelIndependent"] = JsonNumber(dependent.levelIndependent);
  j["dependence"] = DependenceJson(dependent.dependence);
  out.Write(JsonLine(j));
}

}  // namespace parvolane::cli
