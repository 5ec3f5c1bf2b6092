#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/plot_output.h"
#include "core/number_text.h"
#include "core/search.h"
#include "plot/pictures.h"
#include "stats/power.h"
#include "stats/rules.h"

namespace parvolane::cli {
namespace {

constexpr const char* NoRuleNote = "no rule below alpha";

struct RulesInput {
  double alpha = 0.05;
  std::int32_t k = 2;
  double precis = 0.0001;
  std::optional<EffectModel> model;
};

double ReadModelNumber(const std::string& option, const std::string& text) {
  try {
    return ParseDecimal(text);
  } catch (const Error& e) {
    throw UsageError(option + ": " + e.what());
  }
}

void Check(const std::string& message) {
  if (!message.empty()) throw UsageError(message);
}

// The effect model: --effect D or --single-power P (CLI11 refuses both), and
// --with-effect M, which needs one of them.
std::optional<EffectModel> ReadModel(const RulesOptions& options, double alpha, std::int32_t k) {
  if (!options.effect && !options.singlePower) {
    if (options.withEffect) throw UsageError("--with-effect needs --effect or --single-power");
    return std::nullopt;
  }
  if (!(alpha > 0 && alpha < 1)) throw UsageError("the power needs an alpha strictly between 0 and 1");
  EffectModel model;
  model.k = k;
  if (options.effect) {
    model.delta = ReadModelNumber("--effect", *options.effect);
    Check(EffectOptionError(model.delta));
  } else {
    const double singlePower = ReadModelNumber("--single-power", *options.singlePower);
    Check(SinglePowerOptionError(singlePower));
    model.delta = EffectForSinglePower(alpha, singlePower);
  }
  model.withEffect = k;
  if (options.withEffect) {
    try {
      model.withEffect = ParseCount(*options.withEffect);
    } catch (const Error& e) {
      throw UsageError(std::string("--with-effect: ") + e.what());
    }
  }
  Check(WithEffectOptionError(model.withEffect, k));
  return model;
}

RulesInput ReadInput(const RulesOptions& options) {
  RulesInput input;
  if (options.alpha) input.alpha = ParseDecimal(*options.alpha);
  if (options.tests) input.k = ParseCount(*options.tests);
  if (options.precision) input.precis = ParseDecimal(*options.precision);
  input.model = ReadModel(options, input.alpha, input.k);
  return input;
}

Json RowJson(const RuleRow& row, const std::optional<PowerTable>& power, std::size_t i) {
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

std::string JsonDocument(const RulesInput& input, const std::vector<RuleRow>& rows,
                         const std::optional<PowerTable>& power) {
  Json rules = Json::array();
  for (std::size_t i = 0; i < rows.size(); ++i) rules.push_back(RowJson(rows[i], power, i));
  Json j;
  j["alpha"] = input.alpha;
  j["k"] = input.k;
  j["precis"] = input.precis;
  if (input.model) {
    j["effect"] = input.model->delta;
    j["withEffect"] = input.model->withEffect;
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
  return JsonLine(j);
}

std::string Table(const RulesInput& input, const std::vector<RuleRow>& rows, const std::optional<PowerTable>& power,
                  const SearchResult& closest) {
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

  const EffectModel& model = *input.model;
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
    output += "Closest rule (the search's answer): at least " + std::to_string(closest.kOpt) + " of " + k +
              " at alpha' = " + Readable(closest.alphaOpt, 15) + ", power " + Readable(*power->closestPower, 6) +
              "\n";
  }
  output += "Combined z-test (Stouffer) at alpha: power " + Readable(power->stoufferPower, 6) + "\n";
  output += "One test alone at alpha: power " + Readable(power->singlePower, 6) + "\n";
  return output;
}

plot::Figure Picture(const RulesInput& input, const std::vector<RuleRow>& rows, const std::optional<PowerTable>& power,
                     const SearchResult& closest) {
  plot::RulesData data;
  data.alpha = input.alpha;
  data.k = input.k;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    plot::RuleLine line;
    line.kp = rows[i].kp;
    if (rows[i].rule.kOpt != 0) line.alphaOpt = rows[i].rule.alphaOpt;
    line.alphaCritical = rows[i].alphaCritical;
    if (power) line.power = power->power[i];
    data.rows.push_back(line);
  }
  if (power) {
    data.delta = input.model->delta;
    data.withEffect = input.model->withEffect;
    data.stoufferPower = power->stoufferPower;
    data.singlePower = power->singlePower;
    if (power->recommended) data.recommendedKp = power->recommended->kp;
    if (closest.kOpt != 0) data.closestKp = closest.kOpt;
  }
  return plot::RulesFigure(data);
}

std::string Rules(const RulesOptions& options, const RulesInput& input) {
  const std::vector<RuleRow> rows = RuleTable(input.alpha, input.k, input.precis);

  std::optional<PowerTable> power;
  SearchResult closest;
  if (input.model) {
    closest = SearchOptimum({input.alpha, input.k, 0, 0, input.precis});
    power = PowerOfRules(rows, *input.model, input.alpha, closest);
  }
  WritePicture(options.plot, [&] { return Picture(input, rows, power, closest); });
  return options.json ? JsonDocument(input, rows, power) : Table(input, rows, power, closest);
}

}  // namespace

std::string RunRules(const RulesOptions& options) {
  CheckPlotName(options.plot);
  const RulesInput input = ReadInput(options);
  return WithTestsLimit(input.k, [&] { return Rules(options, input); });
}

}  // namespace parvolane::cli
