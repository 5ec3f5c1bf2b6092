#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/plot_output.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/search.h"
#include "data/pvalue_reader.h"
#include "plot/pictures.h"
#include "stats/apply.h"

namespace parvolane::cli {
namespace {

ApplyParams ReadParams(const ApplyOptions& options) {
  ApplyParams params;
  if (options.alpha) params.alpha = ParseDecimal(*options.alpha);
  if (options.kFixed) params.kfix = ParseCount(*options.kFixed);
  if (options.alphaFixed) params.a1fix = ParseDecimal(*options.alphaFixed);
  if (options.precision) params.precis = ParseDecimal(*options.precision);
  return params;
}

std::string ReadInput(const std::string& file, std::istream& in) {
  if (file == "-") return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  errno = 0;
  std::ifstream stream(file, std::ios::binary);
  std::string text;
  if (stream) text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  if (!stream.is_open() || stream.bad()) {
    const int error = errno;
    throw Error("the p-value file \"" + file + "\" cannot be read" +
                (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
  }
  return text;
}

// The search overflows from 1030 tests on, as in the window; the arithmetic
// message alone would not tell a researcher that their count is the cause.
CountRule FindRule(const ApplyParams& params, std::int32_t k, const std::string& where) {
  try {
    return RuleForCount(params, k);
  } catch (ArithmeticError& e) {
    if (e.kind() == ArithmeticKind::Overflow && k > LargestSearchTests) {
      e.AddContext(where + std::to_string(k) + " p-values: the search overflows from k = " +
                   std::to_string(LargestSearchTests + 1) + " tests on");
    }
    throw;
  }
}

std::int32_t Count(const std::vector<double>& pValues) {
  return static_cast<std::int32_t>(std::min<std::size_t>(pValues.size(), std::numeric_limits<std::int32_t>::max()));
}

std::string Ordinal(std::int32_t n) {
  const std::int32_t tens = n % 100;
  const char* suffix = "th";
  if (tens < 11 || tens > 13) {
    if (n % 10 == 1) suffix = "st";
    if (n % 10 == 2) suffix = "nd";
    if (n % 10 == 3) suffix = "rd";
  }
  return std::to_string(n) + suffix;
}

// Fills j with the decision's keys in the documented order.
void AddDecision(Json& j, const Decision& d) {
  j["k"] = d.k;
  j["kOpt"] = d.rule.kOpt;
  j["alphaOpt"] = d.rule.alphaOpt;
  j["level"] = d.level;
  j["alphaCritical"] = JsonNumber(d.alphaCritical);
  j["significant"] = d.significant;
  j["reject"] = d.reject;
  j["wilkinsonP"] = d.wilkinsonP;
  j["voteP"] = d.voteP;
}

std::string DecisionText(const ApplyParams& params, const Decision& d, double pKth) {
  const std::string k = std::to_string(d.k);
  const std::string kOpt = std::to_string(d.rule.kOpt);
  const std::string alphaOpt = Readable(d.rule.alphaOpt, 15);
  std::string text;
  text += "Binomial rule for k = " + k + " p-values at overall level alpha = " + Readable(params.alpha, 15) +
          " (grid step " + Readable(params.precis, 15) + "):\n";
  text += "  reject when at least " + kOpt + " of the " + k + " p-values are <= alpha' = " + alphaOpt + "\n";
  text += "  level of the rule: " + Readable(d.level, 6);
  if (d.alphaCritical) text += " (exact critical alpha' for level alpha: " + Readable(*d.alphaCritical, 6) + ")";
  text += "\n";
  text += "Observed: " + std::to_string(d.significant) + " of the " + k + " p-values are <= " + alphaOpt + ".\n";
  text += d.reject ? "Decision: reject the combined null hypothesis (" + std::to_string(d.significant) +
                         " >= " + kOpt + ").\n"
                   : "Decision: do not reject the combined null hypothesis (" + std::to_string(d.significant) +
                         " < " + kOpt + ").\n";
  text += "Wilkinson combined p-value (" + Ordinal(d.rule.kOpt) + " smallest p = " + Readable(pKth, 6) +
          "): " + Readable(d.wilkinsonP, 6) + "\n";
  text += "Vote-count p-value, P(Bin(" + k + ", " + alphaOpt + ") >= " + std::to_string(d.significant) +
          "): " + Readable(d.voteP, 6) + "\n";
  return text;
}

double KthSmallest(std::vector<double> values, std::int32_t kth) {
  std::nth_element(values.begin(), values.begin() + (kth - 1), values.end());
  return values[static_cast<std::size_t>(kth - 1)];
}

std::string RunOne(const ApplyOptions& options, const ApplyParams& params, const std::string& text) {
  PValueReadOptions read;
  read.decimalComma = options.decimalComma;
  read.column = options.column;
  const std::vector<double> pValues = ReadPValues(text, read);
  const Decision d = ApplyCountRule(FindRule(params, Count(pValues), ""), pValues);
  WritePicture(options.plot, [&] {
    plot::PValuesData data;
    data.sorted = pValues;
    std::sort(data.sorted.begin(), data.sorted.end());
    data.alpha = params.alpha;
    data.kOpt = d.rule.kOpt;
    data.alphaOpt = d.rule.alphaOpt;
    data.level = d.level;
    data.reject = d.reject;
    data.wilkinsonP = d.wilkinsonP;
    return plot::PValuesFigure(data);
  });
  if (!options.json) return DecisionText(params, d, KthSmallest(pValues, d.rule.kOpt));
  Json j;
  j["alpha"] = params.alpha;
  j["precis"] = params.precis;
  AddDecision(j, d);
  return JsonLine(j);
}

std::string RunRows(const ApplyOptions& options, const ApplyParams& params, const std::string& text) {
  PValueReadOptions read;
  read.decimalComma = options.decimalComma;
  read.columns = options.columns;
  read.id = options.id;
  const PValueRows table = ReadPValueRows(text, read);

  std::string output;
  if (!options.json) {
    output = "line\t";
    if (options.id) output += "id\t";
    output += "k\tkOpt\talphaOpt\tlevel\talphaCritical\tsignificant\treject\twilkinsonP\tvoteP\tnote\n";
  }
  // Every row with the same count has the same rule: search once per count.
  struct Cached {
    std::optional<CountRule> rule;
    std::string note;  // why there is no rule
  };
  std::map<std::int32_t, Cached> rules;
  for (const PValueRow& row : table.rows) {
    const std::int32_t k = Count(row.pValues);
    std::optional<Decision> d;
    std::string note;
    if (k < 2) {
      note = "fewer than 2 p-values";
    } else {
      auto found = rules.find(k);
      if (found == rules.end()) {
        const std::string where = "line " + std::to_string(row.line) + ": ";
        Cached entry;
        try {
          entry.rule = FindRule(params, k, where);
        } catch (const ApplyError& e) {
          entry.note = e.what();
        } catch (Error& e) {
          if (e.context().empty()) e.AddContext(where + std::to_string(k) + " p-values");
          throw;
        }
        found = rules.emplace(k, entry).first;
      }
      if (found->second.rule) {
        d = ApplyCountRule(*found->second.rule, row.pValues);
      } else {
        note = found->second.note;
      }
    }
    if (options.json) {
      Json j;
      j["line"] = row.line;
      if (options.id) j["id"] = row.id.value_or("");
      j["alpha"] = params.alpha;
      j["precis"] = params.precis;
      if (d) {
        AddDecision(j, *d);
        j["note"] = nullptr;
      } else {
        j["k"] = k;
        for (const char* key : {"kOpt", "alphaOpt", "level", "alphaCritical", "significant", "reject", "wilkinsonP",
                                "voteP"}) {
          j[key] = nullptr;
        }
        j["note"] = note;
      }
      output += JsonLine(j);
      continue;
    }
    output += std::to_string(row.line) + "\t";
    if (options.id) output += TsvText(row.id.value_or("")) + "\t";
    output += std::to_string(k) + "\t";
    if (d) {
      output += std::to_string(d->rule.kOpt) + "\t" + Shortest(d->rule.alphaOpt) + "\t" + Shortest(d->level) + "\t" +
                TsvCell(d->alphaCritical) + "\t" + std::to_string(d->significant) + "\t" +
                (d->reject ? "TRUE" : "FALSE") + "\t" + Shortest(d->wilkinsonP) + "\t" + Shortest(d->voteP) + "\t\n";
    } else {
      output += "NA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\t" + TsvText(note) + "\n";
    }
  }
  return output;
}

}  // namespace

std::string RunApply(const ApplyOptions& options, std::istream& in) {
  CheckPlotName(options.plot);
  if (options.rows && options.plot) {
    throw UsageError("--plot draws one set of p-values and cannot be used with --rows");
  }
  if (!options.rows && (!options.columns.empty() || options.id)) {
    throw UsageError("--columns and --id choose the columns of --rows; use --column for one set of p-values");
  }
  if (options.rows && options.column) {
    throw UsageError("--column chooses one set of p-values; use --columns with --rows");
  }
  const ApplyParams params = ReadParams(options);
  const std::string text = ReadInput(options.file, in);
  return options.rows ? RunRows(options, params, text) : RunOne(options, params, text);
}

}  // namespace parvolane::cli
