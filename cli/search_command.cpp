/*
 * Implements the search subcommand. AddOptions registers options that hold their text, plus the
 * dependence options. Run rejects combinations that do not apply and reads the texts into an
 * api::SearchCall. It then either tabulates k from --tests to --tests-to, writing each row as it
 * is produced, or answers one search: it builds the picture if asked, appends to the results file,
 * writes the picture, and writes the report or a JSON line.
 */
#include "cli/search_command.h"

#include <cstdint>
#include <optional>
#include <string>

#include "api/fields.h"
#include "api/figure_builders.h"
#include "api/replies.h"
#include "api/reports.h"
#include "cli/fields_output.h"
#include "cli/options.h"
#include "cli/plot_output.h"
#include "core/number_text.h"
#include "plot/pictures.h"
#include "results/results_file.h"

namespace parvolane::cli {

void SearchCommand::AddOptions(CLI::App& app) {
  app_ = &app;
  const api::SearchRequest defaults;
  AddText(app, "--alpha", alpha_, "desired overall level", DefaultText(defaults.alpha));
  AddText(app, "--tests", tests_, "number of tests k", DefaultText(defaults.tests));
  AddText(app, "--k-fixed", kFixed_, "fixed k'; 0 scans k'", DefaultText(defaults.kFixed));
  AddText(app, "--alpha-fixed", alphaFixed_, "fixed alpha'; 0 scans alpha'", DefaultText(defaults.alphaFixed));
  AddText(app, "--precision", precision_, "step of the alpha' grid", DefaultText(defaults.precision));
  AddText(app, "--replicated", replicated_, "test replication in at least U of the k tests", DefaultText(defaults.replicated))
      ->type_name("U");
  CLI::Option* testsTo = AddText(app, "--tests-to", testsTo_, "tabulate the optimum for k = --tests ... TEXT");
  AddText(app, "--results", resultsFile_, "append each run's line to the results file FILE")
      ->type_name("FILE")
      ->check([](const std::string& name) { return name.empty() ? "needs a file name" : ""; });
  // --plot and --tests-to exclude each other at parse time, so the table path never draws.
  AddPlotOption(app, plot_, "draw the level curves into FILE.svg or FILE.png")->excludes(testsTo);
  app.add_flag("--json", json_, "write JSON instead of the result message");
  model_.AddOptions(app, false);
}

void SearchCommand::Run(std::istream& in, CommandOutput& out) const {
  const bool model = model_.Given();
  // These checks come before any number is read, so a conflict is reported even when a number text
  // would not read.
  if (model && testsTo_) throw UsageError("--tests-to does not apply under a dependence model");
  if (model && resultsFile_) {
    throw UsageError("--results records the window's searches; it does not apply under a dependence model");
  }
  // The fields are read in the Go command's order, so the first text that
  // does not read is the one reported.
  const api::SearchRequest defaults;
  api::SearchCall call;
  call.request.alpha = ReadDecimal(alpha_, defaults.alpha);
  if (tests_) call.tests = ReadCount(tests_, defaults.tests);
  call.request.kFixed = ReadCount(kFixed_, defaults.kFixed);
  call.request.alphaFixed = ReadDecimal(alphaFixed_, defaults.alphaFixed);
  call.request.precision = ReadDecimal(precision_, defaults.precision);
  call.request.replicated = ReadCount(replicated_, defaults.replicated);
  if (call.request.replicated != 1 && resultsFile_) {
    throw UsageError("--results records the window's searches; it does not apply with --replicated");
  }
  if (call.request.replicated != 1 && plot_) {
    throw UsageError("--plot draws the levels of the global null; it does not apply with --replicated");
  }
  std::optional<std::int32_t> lastTests;
  // The fallback is never used here, since --tests-to is present.
  if (testsTo_) lastTests = ReadCount(testsTo_, 0);
  // The dependence is read from in only after every option text has been read, so a bad option
  // text is reported before any error in the matrix file.
  if (model) call.dependence = model_.Read(in);

  TextFile resultsFile;
  const bool record = resultsFile_.has_value();
  // Prepared before any search runs, so an error it raises stops the run before any row is
  // written.
  if (record) PrepareResultsFile(resultsFile, *resultsFile_, ActivationHeader);
  const auto recordLine = [&](const api::SearchAnswer& answer) {
    if (record) AppendResultLine(resultsFile, answer.params, answer.rule);
  };

  if (lastTests) {
    api::SearchRequest request = call.request;
    // SearchTable needs a concrete k, so an absent --tests takes the request's default here.
    request.tests = call.tests.value_or(defaults.tests);
    // JSON rows carry their own keys, so only the table gets a header, built from an empty reply.
    if (!json_) out.Write(TableHeader(api::SearchReply{}));
    // Each row goes out as it arrives; its results line is appended first, so a failed write still
    // leaves that row recorded.
    api::SearchTable(request, *lastTests, [&](const api::SearchAnswer& answer) {
      recordLine(answer);
      const api::SearchReply reply{answer, {}, {}, {}};
      std::string text;
      if (json_) {
        text = JsonRecordLine(reply);
      } else {
        AppendTableRow(text, reply);
      }
      out.Write(text);
    });
    return;
  }
  const api::SearchReply reply = api::AnswerSearch(call);
  const api::SearchAnswer& answer = reply.answer;
  // A picture the run cannot draw fails it before its line is recorded.
  const std::optional<plot::Figure> figure = BuildPicture(plot_, [&] {
    return plot::LevelCurvesFigure(api::LevelCurvesOf(reply, call.dependence, plot::DetailAlphaRange));
  });
  // Recorded after the figure was built but before it is written, so a failure writing the picture
  // file still leaves the line recorded.
  recordLine(answer);
  WritePicture(plot_, figure);
  out.Write(json_ ? JsonRecordLine(reply) : api::SearchReport(reply));
}

}  // namespace parvolane::cli
