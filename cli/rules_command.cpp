#include <cstdint>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "core/number_text.h"
#include "core/search.h"
#include "stats/rules.h"

namespace parvolane::cli {
namespace {

constexpr const char* NoRuleNote = "no rule below alpha";

struct RulesInput {
  double alpha = 0.05;
  std::int32_t k = 2;
  double precis = 0.0001;
};

RulesInput ReadInput(const RulesOptions& options) {
  RulesInput input;
  if (options.alpha) input.alpha = ParseDecimal(*options.alpha);
  if (options.tests) input.k = ParseCount(*options.tests);
  if (options.precision) input.precis = ParseDecimal(*options.precision);
  return input;
}

Json RowJson(const RuleRow& row) {
  Json j;
  j["kp"] = row.kp;
  j["kOpt"] = row.rule.kOpt;
  j["alphaOpt"] = row.rule.alphaOpt;
  j["level"] = JsonNumber(row.level);
  j["alphaCritical"] = JsonNumber(row.alphaCritical);
  j["bestDiff"] = row.rule.bestDiff;
  if (row.rule.kOpt == 0) j["note"] = NoRuleNote;
  return j;
}

}  // namespace

std::string RunRules(const RulesOptions& options) {
  const RulesInput input = ReadInput(options);
  const std::vector<RuleRow> rows = RuleTable(input.alpha, input.k, input.precis);

  if (options.json) {
    Json rules = Json::array();
    for (const RuleRow& row : rows) rules.push_back(RowJson(row));
    Json j;
    j["alpha"] = input.alpha;
    j["k"] = input.k;
    j["precis"] = input.precis;
    j["rules"] = std::move(rules);
    return JsonLine(j);
  }
  std::string output = "kp\tkOpt\talphaOpt\tlevel\talphaCritical\tbestDiff\tnote\n";
  for (const RuleRow& row : rows) {
    output += FormatInteger(row.kp) + "\t" + FormatInteger(row.rule.kOpt) + "\t" + Shortest(row.rule.alphaOpt) + "\t" +
              TsvCell(row.level) + "\t" + TsvCell(row.alphaCritical) + "\t" + Shortest(row.rule.bestDiff) + "\t" +
              (row.rule.kOpt == 0 ? NoRuleNote : "") + "\n";
  }
  return output;
}

}  // namespace parvolane::cli
