#include "cli/rules_command.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "api/parvolane.h"
#include "cli/options.h"
#include "cli/plot_output.h"
#include "core/number_text.h"
#include "plot/pictures.h"

namespace parvolane::cli {
namespace {

constexpr const char* NoRuleNote = "no rule below alpha";

Json RowJson(const RuleRow& row, const std::optional<RulePowers>& power, std::size_t i) {
  Json j;
  j["kp"] = row.kp;
  j["kOpt"] = row.rule.kOpt;
  j["alphaOpt"] = row.rule.alphaOpt;
  j["level"] = JsonNumber(row.level);
  j["alphaCritical"] = JsonNumber(row.alphaCritical);
  j["bestDiff"] = row.rule.bestDiff;
  if (power) j["power"] = JsonNumber(power->power[i]);
  if (row.rule.kOpt == 0) j["note"] = NoRuleNote;
  return j;
}

Json DocumentJson(const api::RulesAnswer& answer) {
  const std::vector<RuleRow>& rows = answer.rows;
  const std::optional<RulePowers>& power = answer.power;
  Json rules = Json::array();
  for (std::size_t i = 0; i < rows.size(); ++i) rules.push_back(RowJson(rows[i], power, i));
  Json j;
  j["alpha"] = answer.alpha;
  j["k"] = answer.k;
  j["precis"] = answer.precision;
  if (answer.model) {
    j["effect"] = answer.model->delta;
    j["withEffect"] = answer.model->withEffect;
  }
  j["rules"] = std::move(rules);
  if (power) {
    if (power->recommended) {
      const PowerRecommendation& r = *power->recommended;
      j["recommended"] = {{"kp", r.kp}, {"alphaOpt", r.alphaOpt}, {"level", r.level}, {"power", r.power}};
    } else {
      j["recommended"] = nullptr;
    }
    j["stoufferPower"] = power->stoufferPower;
    j["singlePower"] = power->singlePower;
    j["closestPower"] = JsonNumber(power->closestPower);
  }
  return j;
}

std::string JsonDocument(const api::RulesAnswer& answer) { return JsonLine(DocumentJson(answer)); }

std::string Table(const api::RulesAnswer& answer);

// Under a model: the same document, each row with the model's figures
// beside it, and the model.
std::string DependentJson(const api::DependentRulesAnswer& dependent) {
  Json j = DocumentJson(dependent.answer);
  for (std::size_t i = 0; i < dependent.extra.size(); ++i) {
    const api::DependentRuleRow& extra = dependent.extra[i];
    Json& row = j["rules"][i];
    row["levelStdError"] = JsonNumber(extra.levelStdError);
    row["levelIndependent"] = JsonNumber(extra.levelIndependent);
    row["independentAlphaOpt"] = JsonNumber(extra.independentAlphaOpt);
    row["independentRuleLevel"] = JsonNumber(extra.independentRuleLevel);
  }
  j["dependence"] = DependenceJson(dependent.dependence);
  return JsonLine(j);
}

// Under a model: the table with the independence rule beside each row, then
// the line naming the model.
std::string DependentTable(const api::DependentRulesAnswer& dependent) {
  const std::string table = Table(dependent.answer);
  const std::size_t rowsEnd = table.find("\n\n");
  std::string head = table.substr(0, rowsEnd == std::string::npos ? table.size() : rowsEnd + 1);
  const std::string tail = rowsEnd == std::string::npos ? "" : table.substr(rowsEnd + 1);
  std::string output;
  std::size_t start = 0;
  for (std::size_t line = 0; start < head.size(); ++line) {
    const std::size_t end = head.find('\n', start);
    output += head.substr(start, end - start);
    if (line == 0) {
      output += "\tlevelStdError\tlevelIndependent\tindependentAlphaOpt\tindependentRuleLevel";
    } else {
      const api::DependentRuleRow& extra = dependent.extra[line - 1];
      output += "\t" + TsvCell(extra.levelStdError) + "\t" + TsvCell(extra.levelIndependent) + "\t" +
                TsvCell(extra.independentAlphaOpt) + "\t" + TsvCell(extra.independentRuleLevel);
    }
    output += "\n";
    start = end + 1;
  }
  return output + tail + api::DependenceLine(dependent.dependence) + "\n";
}

std::string Table(const api::RulesAnswer& answer) {
  const std::vector<RuleRow>& rows = answer.rows;
  const std::optional<RulePowers>& power = answer.power;
  std::string output = "kp\tkOpt\talphaOpt\tlevel\talphaCritical\tbestDiff\t";
  output += power ? "power\tnote\n" : "note\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const RuleRow& row = rows[i];
    output += FormatInteger(row.kp) + "\t" + FormatInteger(row.rule.kOpt) + "\t" + Shortest(row.rule.alphaOpt) + "\t" +
              TsvCell(row.level) + "\t" + TsvCell(row.alphaCritical) + "\t" + Shortest(row.rule.bestDiff) + "\t";
    if (power) output += TsvCell(power->power[i]) + "\t";
    output += std::string(row.rule.kOpt == 0 ? NoRuleNote : "") + "\n";
  }
  if (!power) return output;

  const EffectModel& model = *answer.model;
  const std::string k = std::to_string(model.k);
  output += "\nEffect: " + std::to_string(model.withEffect) + " of the " + k + " tests with delta = " +
            Readable(model.delta, 6) + " (z scale), the others null.\n";
  if (power->recommended) {
    const PowerRecommendation& r = *power->recommended;
    output += "Recommended rule (largest power): at least " + std::to_string(r.kp) + " of " + k + " at alpha' = " +
              Readable(r.alphaOpt, 15) + ", level " + Readable(r.level, 6) + ", power " + Readable(r.power, 6) +
              "\n";
  } else {
    output += "Recommended rule: none (no k' has a rule below alpha)\n";
  }
  if (power->closestPower) {
    output += "Closest rule (the search's answer): at least " + std::to_string(answer.closest.kOpt) + " of " + k +
              " at alpha' = " + Readable(answer.closest.alphaOpt, 15) + ", power " + Readable(*power->closestPower, 6) +
              "\n";
  }
  output += "Combined z-test (Stouffer) at alpha: power " + Readable(power->stoufferPower, 6) + "\n";
  output += "One test alone at alpha: power " + Readable(power->singlePower, 6) + "\n";
  return output;
}

plot::Figure Picture(const api::RulesAnswer& answer) {
  const std::vector<RuleRow>& rows = answer.rows;
  const std::optional<RulePowers>& power = answer.power;
  plot::RulesData data;
  data.alpha = answer.alpha;
  data.k = answer.k;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    plot::RuleLine line;
    line.kp = rows[i].kp;
    if (rows[i].rule.kOpt != 0) line.alphaOpt = rows[i].rule.alphaOpt;
    line.alphaCritical = rows[i].alphaCritical;
    if (power) line.power = power->power[i];
    data.rows.push_back(line);
  }
  if (power) {
    data.delta = answer.model->delta;
    data.withEffect = answer.model->withEffect;
    data.stoufferPower = power->stoufferPower;
    data.singlePower = power->singlePower;
    if (power->recommended) data.recommendedKp = power->recommended->kp;
    if (answer.closest.kOpt != 0) data.closestKp = answer.closest.kOpt;
  }
  return plot::RulesFigure(data);
}

}  // namespace

void RulesCommand::AddOptions(CLI::App& app) {
  const api::RulesRequest defaults;
  AddText(app, "--alpha", alpha_, "desired overall level", DefaultText(defaults.alpha));
  AddText(app, "--tests", tests_, "number of tests k", DefaultText(defaults.tests));
  AddText(app, "--precision", precision_, "step of the alpha' grid", DefaultText(defaults.precision));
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
  api::RulesRequest request;
  request.alpha = ReadDecimal(alpha_, defaults.alpha);
  request.tests = ReadCount(tests_, defaults.tests);
  request.precision = ReadDecimal(precision_, defaults.precision);
  if (effect_ || singlePower_) {
    api::EffectRequest effect;
    effect.effect = ReadDecimal(effect_);
    effect.singlePower = ReadDecimal(singlePower_);
    effect.withEffect = ReadCount(withEffect_);
    request.effect = effect;
  } else if (withEffect_) {
    // CLI11's needs() takes every option it names; this one needs either.
    throw UsageError("--with-effect needs --effect or --single-power");
  }
  if (model_.Given()) {
    RunModel(in, out, request, tests_.has_value());
    return;
  }
  const api::RulesAnswer answer = api::Rules(request);
  WritePicture(plot_, [&] { return Picture(answer); });
  out.Write(json_ ? JsonDocument(answer) : Table(answer));
}

void RulesCommand::RunModel(std::istream& in, CommandOutput& out, api::RulesRequest request, bool testsGiven) const {
  const api::DependenceRequest model = model_.Read(in);
  // Without --tests a correlation matrix gives k.
  if (!testsGiven && model.correlation) request.tests = 0;
  const api::DependentRulesAnswer dependent = api::DependentRules(request, model);
  WritePicture(plot_, [&] {
    plot::Figure f = Picture(dependent.answer);
    f.title += "\n" + api::DependenceLine(dependent.dependence);
    return f;
  });
  out.Write(json_ ? DependentJson(dependent) : DependentTable(dependent));
}

}  // namespace parvolane::cli
