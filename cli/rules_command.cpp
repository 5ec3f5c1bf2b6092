/*
 * Implements the rules subcommand. AddOptions registers options that keep their raw text. Run
 * reads that text into an api::RulesCall, rejects combinations the flags cannot express, asks
 * api::AnswerRules for the reply, writes the optional picture, and then emits either one JSON line
 * or a table followed by the report. Table borrows a one-row prototype reply so that the header
 * has the same columns even when the answer has no rows.
 */
#include "cli/rules_command.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "api/fields.h"
#include "api/figure_builders.h"
#include "api/replies.h"
#include "api/reports.h"
#include "cli/fields_output.h"
#include "cli/options.h"
#include "cli/plot_output.h"
#include "core/number_text.h"
#include "plot/pictures.h"

namespace parvolane::cli {
namespace {

// The table: a row per k', then the report's sentences.
std::string Table(const api::RulesReply& reply) {
  // The header comes from a row of the same kind, even when there is none.
  api::RulesReply prototype;
  // With no rows, the prototype copies the reply's shape: one empty row, a one-entry power list
  // when the answer has power, and the dependence plus one extra entry when the reply has a
  // dependence, so the header gains those columns.
  if (reply.answer.rows.empty()) {
    prototype.answer.rows.resize(1);
    if (reply.answer.power) prototype.answer.power.emplace().power.resize(1);
    if (reply.dependence) {
      prototype.dependence = reply.dependence;
      prototype.extra.resize(1);
    }
  }
  std::string text = TableHeader(api::RuleRowAt{reply.answer.rows.empty() ? &prototype : &reply, 0});
  for (std::size_t i = 0; i < reply.answer.rows.size(); ++i) AppendTableRow(text, api::RuleRowAt{&reply, i});
  return text + api::RulesReport(reply);
}

}  // namespace

void RulesCommand::AddOptions(CLI::App& app) {
  const api::RulesRequest defaults;
  AddText(app, "--alpha", alpha_, "desired overall level", DefaultText(defaults.alpha));
  AddText(app, "--tests", tests_, "number of tests k", DefaultText(defaults.tests));
  AddText(app, "--precision", precision_, "step of the alpha' grid", DefaultText(defaults.precision));
  AddText(app, "--replicated", replicated_, "rules for replication in at least U of the k tests",
          DefaultText(defaults.replicated))
      ->type_name("U");
  CLI::Option* effect = AddText(app, "--effect", effect_, "effect delta >= 0 of the tests with an effect (z scale)");
  CLI::Option* single =
      AddText(app, "--single-power", singlePower_, "set delta so that one test at level alpha has power P");
  effect->excludes(single);
  AddText(app, "--with-effect", withEffect_, "number M of tests with an effect (default k)")->type_name("M");
  AddPlotOption(app, plot_, "draw the rules into FILE.svg or FILE.png");
  app.add_flag("--json", json_, "write one JSON object instead of the table");
  model_.AddOptions(app, false);
}

void RulesCommand::Run(std::istream& in, CommandOutput& out) const {
  const api::RulesRequest defaults;
  api::RulesCall call;
  call.request.alpha = ReadDecimal(alpha_, defaults.alpha);
  // Set only when given, so call.tests stays empty rather than holding the default.
  if (tests_) call.tests = ReadCount(tests_, defaults.tests);
  call.request.precision = ReadDecimal(precision_, defaults.precision);
  call.request.replicated = ReadCount(replicated_, defaults.replicated);
  // Checked after the replicated count is read, so a text that does not read is reported before
  // this usage error.
  if (call.request.replicated != 1 && plot_) {
    throw UsageError("--plot draws the rules of the global null; it does not apply with --replicated");
  }
  if (effect_ || singlePower_) {
    api::EffectRequest effect;
    effect.effect = ReadDecimal(effect_);
    effect.singlePower = ReadDecimal(singlePower_);
    // Stays empty when --with-effect is absent; only --effect or --single-power brings this branch
    // in.
    effect.withEffect = ReadCount(withEffect_);
    call.request.effect = effect;
  } else if (withEffect_) {
    // CLI11's needs() takes every option it names; this one needs either.
    throw UsageError("--with-effect needs --effect or --single-power");
  }
  if (model_.Given()) call.dependence = model_.Read(in);
  const api::RulesReply reply = api::AnswerRules(call);
  // The picture is written before the table, so a failure while drawing it means out.Write is
  // never reached.
  WritePicture(plot_, [&] { return plot::RulesFigure(api::RulesOf(reply)); });
  out.Write(json_ ? JsonRecordLine(reply) : Table(reply));
}

}  // namespace parvolane::cli
