#include "cli/apply_command.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/parvolane.h"
#include "cli/input_file.h"
#include "cli/options.h"
#include "cli/plot_output.h"
#include "core/number_text.h"
#include "data/pvalue_reader.h"
#include "plot/pictures.h"

namespace parvolane::cli {
namespace {

// Fills j with the decision's keys in the documented order.
void AddDecision(Json& j, const api::Decision& d) {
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

std::string DecisionText(const api::ApplyRequest& request, const api::Decision& d) {
  const std::string k = std::to_string(d.k);
  const std::string kOpt = std::to_string(d.rule.kOpt);
  const std::string alphaOpt = Readable(d.rule.alphaOpt, 15);
  std::string text;
  text += "Binomial rule for k = " + k + " p-values at overall level alpha = " + Readable(request.alpha, 15) +
          " (grid step " + Readable(request.precision, 15) + "):\n";
  text += "  reject when at least " + kOpt + " of the " + k + " p-values are <= alpha' = " + alphaOpt + "\n";
  text += "  level of the rule: " + Readable(d.level, 6);
  if (d.alphaCritical) text += " (exact critical alpha' for level alpha: " + Readable(*d.alphaCritical, 6) + ")";
  text += "\n";
  text += "Observed: " + std::to_string(d.significant) + " of the " + k + " p-values are <= " + alphaOpt + ".\n";
  text += d.reject ? "Decision: reject the combined null hypothesis (" + std::to_string(d.significant) +
                         " >= " + kOpt + ").\n"
                   : "Decision: do not reject the combined null hypothesis (" + std::to_string(d.significant) +
                         " < " + kOpt + ").\n";
  text += "Wilkinson combined p-value (" + Ordinal(d.rule.kOpt) + " smallest p = " + Readable(d.kthSmallest, 6) +
          "): " + Readable(d.wilkinsonP, 6) + "\n";
  text += "Vote-count p-value, P(Bin(" + k + ", " + alphaOpt + ") >= " + std::to_string(d.significant) +
          "): " + Readable(d.voteP, 6) + "\n";
  return text;
}

std::string RowsHeader(bool withId) {
  return std::string("line\t") + (withId ? "id\t" : "") +
         "k\tkOpt\talphaOpt\tlevel\talphaCritical\tsignificant\treject\twilkinsonP\tvoteP\tnote\n";
}

void AppendRowText(std::string& text, const PValueRow& row, const api::RowOutcome& outcome, bool withId) {
  // A gene table has millions of rows: every cell goes straight into text.
  const auto integer = [&text](auto value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    text.append(buffer, end);
  };
  integer(row.line);
  text += '\t';
  if (withId) text.append(TsvText(row.id.value_or(""))).append("\t");
  integer(outcome.k);
  text += '\t';
  if (const auto& d = outcome.decision) {
    integer(d->rule.kOpt);
    text += '\t';
    AppendShortest(text, d->rule.alphaOpt);
    text += '\t';
    AppendShortest(text, d->level);
    text += '\t';
    if (d->alphaCritical) {
      AppendShortest(text, *d->alphaCritical);
    } else {
      text += "NA";
    }
    text += '\t';
    integer(d->significant);
    text += d->reject ? "\tTRUE\t" : "\tFALSE\t";
    AppendShortest(text, d->wilkinsonP);
    text += '\t';
    AppendShortest(text, d->voteP);
    text += "\t\n";
  } else {
    text.append("NA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\t").append(TsvText(outcome.note)).append("\n");
  }
}

void AppendRowJson(std::string& text, const PValueRow& row, const api::RowOutcome& outcome, bool withId,
                   const api::ApplyRequest& request) {
  Json j;
  j["line"] = row.line;
  if (withId) j["id"] = row.id.value_or("");
  j["alpha"] = request.alpha;
  j["precis"] = request.precision;
  if (outcome.decision) {
    AddDecision(j, *outcome.decision);
    j["note"] = nullptr;
  } else {
    j["k"] = outcome.k;
    for (const char* key :
         {"kOpt", "alphaOpt", "level", "alphaCritical", "significant", "reject", "wilkinsonP", "voteP"}) {
      j[key] = nullptr;
    }
    j["note"] = outcome.note;
  }
  text += JsonLine(j);
}

}  // namespace

void ApplyCommand::AddOptions(CLI::App& app) {
  const api::ApplyRequest defaults;
  AddText(app, "--alpha", alpha_, "desired overall level", DefaultText(defaults.alpha));
  AddText(app, "--k-fixed", kFixed_, "fixed k'; 0 searches k'", DefaultText(defaults.kFixed));
  AddText(app, "--alpha-fixed", alphaFixed_, "fixed alpha'; 0 searches alpha'", DefaultText(defaults.alphaFixed));
  AddText(app, "--precision", precision_, "step of the alpha' grid", DefaultText(defaults.precision));
  CLI::Option* column =
      AddText(app, "--column", column_, "the p-value column of a table, by name or 1-based number")
          ->type_name("NAME|N");
  app.add_flag("--decimal-comma", decimalComma_, "numbers use \",\" decimals and \";\" separators");
  CLI::Option* rows = app.add_flag("--rows", rows_, "every row of the table is its own set of p-values");
  // One word, split at ",": a list option would also swallow the FILE after it.
  app.add_option_function<std::string>(
         "--columns",
         [this](const std::string& list) {
           columns_.clear();
           std::string name;
           std::istringstream names(list);
           while (std::getline(names, name, ',')) columns_.push_back(name);
         },
         "with --rows: the study columns, separated by \",\" (default: every numeric column)")
      ->type_name("NAMES|NUMBERS")
      ->needs(rows);
  AddText(app, "--id", id_, "with --rows: an identifier column to echo")->type_name("NAME|N")->needs(rows);
  column->excludes(rows);
  AddPlotOption(app, plot_, "draw the p-values into FILE.svg or FILE.png")->excludes(rows);
  app.add_flag("--json", json_, "write JSON instead of text");
  app.add_option("file", file_, "the p-values: a file, or - (the default) for standard input")->type_name("FILE|-");
}

void ApplyCommand::Run(std::istream& in, CommandOutput& out) const {
  if (rows_) {
    RunRows(in, out);
  } else {
    RunOne(in, out);
  }
}

namespace {

api::ApplyRequest ReadRequest(const std::optional<std::string>& alpha, const std::optional<std::string>& kFixed,
                              const std::optional<std::string>& alphaFixed,
                              const std::optional<std::string>& precision) {
  const api::ApplyRequest defaults;
  api::ApplyRequest request;
  request.alpha = ReadDecimal(alpha, defaults.alpha);
  request.kFixed = ReadCount(kFixed, defaults.kFixed);
  request.alphaFixed = ReadDecimal(alphaFixed, defaults.alphaFixed);
  request.precision = ReadDecimal(precision, defaults.precision);
  return request;
}

}  // namespace

void ApplyCommand::RunOne(std::istream& in, CommandOutput& out) const {
  const api::ApplyRequest request = ReadRequest(alpha_, kFixed_, alphaFixed_, precision_);
  const std::string text = ReadWholeInput(file_, in);
  PValueReadOptions read;
  read.decimalComma = decimalComma_;
  read.column = column_;
  const std::vector<double> pValues = ReadPValues(text, read);
  const api::Decision d = api::Apply(request, pValues);
  WritePicture(plot_, [&] {
    plot::PValuesData data;
    data.sorted = pValues;
    std::sort(data.sorted.begin(), data.sorted.end());
    data.alpha = request.alpha;
    data.kOpt = d.rule.kOpt;
    data.alphaOpt = d.rule.alphaOpt;
    data.level = d.level;
    data.reject = d.reject;
    data.wilkinsonP = d.wilkinsonP;
    return plot::PValuesFigure(data);
  });
  if (!json_) {
    out.Write(DecisionText(request, d));
    return;
  }
  Json j;
  j["alpha"] = request.alpha;
  j["precis"] = request.precision;
  AddDecision(j, d);
  out.Write(JsonLine(j));
}

void ApplyCommand::RunRows(std::istream& in, CommandOutput& out) const {
  const api::ApplyRequest request = ReadRequest(alpha_, kFixed_, alphaFixed_, precision_);
  const std::string text = ReadWholeInput(file_, in);
  PValueReadOptions read;
  read.decimalComma = decimalComma_;
  read.columns = columns_;
  read.id = id_;
  const PValueRows table = ReadPValueRows(text, read);

  const bool withId = id_.has_value();
  out.Stream();
  if (!json_) out.Write(RowsHeader(withId));
  api::RowApplier applier(request, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<api::RowOutcome> outcomes;
  std::string chunk;
  constexpr std::size_t BatchRows = 8192;
  const std::span<const PValueRow> rows(table.rows);
  for (std::size_t begin = 0; begin < rows.size(); begin += BatchRows) {
    const std::span<const PValueRow> batch = rows.subspan(begin, std::min(BatchRows, rows.size() - begin));
    applier.Decide(batch, outcomes);
    chunk.clear();
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (json_) {
        AppendRowJson(chunk, batch[i], outcomes[i], withId, request);
      } else {
        AppendRowText(chunk, batch[i], outcomes[i], withId);
      }
    }
    out.Write(chunk);
  }
}

}  // namespace parvolane::cli
