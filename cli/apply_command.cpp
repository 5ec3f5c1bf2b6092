#include "cli/apply_command.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <charconv>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/parvolane.h"
#include "api/rows.h"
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

// The sorted p-values against their expected order statistics, with the
// rule and the decision.
plot::Figure PValuesPicture(const api::ApplyRequest& request, const api::Decision& d,
                            std::optional<double> wilkinsonP, const std::vector<double>& pValues) {
  plot::PValuesData data;
  data.sorted = pValues;
  std::sort(data.sorted.begin(), data.sorted.end());
  data.alpha = request.alpha;
  data.kOpt = d.rule.kOpt;
  data.alphaOpt = d.rule.alphaOpt;
  data.level = d.level;
  data.reject = d.reject;
  data.wilkinsonP = wilkinsonP;
  return plot::PValuesFigure(data);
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
                   const api::ApplyRequest& request, const Json* model = nullptr) {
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
  // Under a dependence model: levelStdError, levelIndependent, dependence.
  if (model != nullptr) {
    for (const auto& [key, value] : model->items()) j[key] = value;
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
  model_.AddOptions(app, true);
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
  if (model_.Given()) {
    WriteDependent(request, api::DependentApply(request, model_.Read(in), pValues), pValues, out);
    return;
  }
  const api::Decision d = api::Apply(request, pValues);
  WritePicture(plot_, [&] { return PValuesPicture(request, d, d.wilkinsonP, pValues); });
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

namespace {

// Reads a table's rows a batch ahead of the caller, on a thread of its own,
// so that reading and deciding share the machine's cores. A batch is handed
// over whole; the storage of the rows goes back and forth between the two
// threads, so nothing is allocated once the first batches are read.
class BatchReader {
 public:
  BatchReader(PValueRowReader& reader, std::size_t batchRows)
      : reader_(reader), batchRows_(batchRows), thread_([this] { Produce(); }) {}

  ~BatchReader() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  BatchReader(const BatchReader&) = delete;
  BatchReader& operator=(const BatchReader&) = delete;

  // Swaps the next batch into rows (its first count rows are read; 0 at the
  // end). error is what the reader raised right after them, if anything.
  struct Batch {
    std::size_t count = 0;
    std::exception_ptr error;
  };
  Batch Next(std::vector<PValueRow>& rows) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return full_; });
    rows.swap(waiting_);
    full_ = false;
    const Batch batch = waitingBatch_;
    lock.unlock();
    changed_.notify_all();
    return batch;
  }

 private:
  void Produce() {
    std::vector<PValueRow> rows(batchRows_);
    for (;;) {
      Batch batch;
      try {
        while (batch.count < batchRows_ && reader_.Next(rows[batch.count])) ++batch.count;
      } catch (...) {
        batch.error = std::current_exception();
      }
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !full_ || stop_; });
      if (stop_) return;
      if (waiting_.size() < batchRows_) waiting_.resize(batchRows_);
      rows.swap(waiting_);
      waitingBatch_ = batch;
      full_ = true;
      lock.unlock();
      changed_.notify_all();
      if (batch.error || batch.count < batchRows_) return;
    }
  }

  PValueRowReader& reader_;
  std::size_t batchRows_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PValueRow> waiting_;
  Batch waitingBatch_;
  bool full_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the rest is set
};

}  // namespace

void ApplyCommand::RunRows(std::istream& in, CommandOutput& out) const {
  const api::ApplyRequest request = ReadRequest(alpha_, kFixed_, alphaFixed_, precision_);
  PValueReadOptions read;
  read.decimalComma = decimalComma_;
  read.columns = columns_;
  read.id = id_;
  // A named file is read with the system's calls, so that its failures are
  // reported with its name; standard input through the stream given.
  std::optional<InputFileBuffer> file;
  std::optional<PValueRowReader> reader;
  if (file_ == "-") {
    reader.emplace(in, read);
  } else {
    file.emplace(file_);
    reader.emplace([&file](char* buffer, std::size_t capacity) { return file->Read(buffer, capacity); }, read);
  }

  const bool withId = id_.has_value();
  out.Stream();
  if (!json_) out.Write(RowsHeader(withId));
  // Under --rho each row's count is its own k, its rule searched under the model.
  api::TableApplier applier(request, model_.Given() ? std::optional(model_.Read(in)) : std::nullopt,
                            std::max(1u, std::thread::hardware_concurrency()));
  constexpr std::size_t BatchRows = 8192;
  BatchReader batches(*reader, BatchRows);
  BatchReader::Batch batch;
  // Each piece of a batch is turned into text on the thread that decided
  // it, while the reader parses the next batch; the texts go out in row order.
  std::mutex textsMutex;
  std::vector<std::pair<std::size_t, std::string>> texts;
  const auto next = [&](std::vector<PValueRow>& rows) {
    batch = batches.Next(rows);
    texts.clear();
    return batch.count;
  };
  const auto format = [&](std::span<const PValueRow> decided, std::size_t begin, std::size_t end) {
    std::string text;
    text.reserve((end - begin) * 128);
    Json model;
    for (std::size_t i = begin; i < end; ++i) {
      if (json_ && applier.dependence()) {
        model["levelStdError"] = nullptr;
        model["levelIndependent"] = JsonNumber(applier.levelIndependent(i));
        model["dependence"] = DependenceJson(*applier.dependence());
        AppendRowJson(text, decided[i], applier.outcome(i), withId, request, &model);
      } else if (json_) {
        AppendRowJson(text, decided[i], applier.outcome(i), withId, request);
      } else {
        AppendRowText(text, decided[i], applier.outcome(i), withId);
      }
    }
    const std::lock_guard lock(textsMutex);
    texts.emplace_back(begin, std::move(text));
  };
  const auto write = [&](std::span<const PValueRow>) {
    std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [begin, text] : texts) out.Write(text);
    if (batch.error) std::rethrow_exception(batch.error);
  };
  api::DecideInBatches(applier, BatchRows, next, format, write);
}

void ApplyCommand::WriteDependent(const api::ApplyRequest& request, const api::DependentDecision& dependent,
                                  const std::vector<double>& pValues, CommandOutput& out) const {
  const api::Decision& d = dependent.decision;
  const bool meff = dependent.significantScaled.has_value();
  WritePicture(plot_, [&] {
    plot::Figure f = PValuesPicture(request, d, dependent.wilkinsonP, pValues);
    f.title += "\n" + api::DependenceLine(dependent.dependence);
    return f;
  });
  if (!json_) {
    const std::string k = std::to_string(d.k);
    std::string text;
    if (meff) {
      // The rule is that of m tests, and the decision is taken on the count
      // rescaled to m: every count the text shows is on the scale it says.
      const std::string m = std::to_string(dependent.dependence.meff);
      const std::string kOpt = std::to_string(d.rule.kOpt);
      const std::string alphaOpt = Readable(d.rule.alphaOpt, 15);
      const std::string scaled = std::to_string(*dependent.significantScaled);
      text += "Binomial rule for m = " + m + " effective tests of the k = " + k +
              " p-values at overall level alpha = " + Readable(request.alpha, 15) + " (grid step " +
              Readable(request.precision, 15) + "):\n";
      text += "  reject when at least " + kOpt + " of the " + m + " effective tests are <= alpha' = " + alphaOpt +
              "\n";
      text += "  level of the rule: " + Readable(d.level, 6);
      if (d.alphaCritical) text += " (exact critical alpha' for level alpha: " + Readable(*d.alphaCritical, 6) + ")";
      text += "\n";
      text += "Observed: " + std::to_string(d.significant) + " of the " + k + " p-values are <= " + alphaOpt +
              ", which makes " + scaled + " of the " + m + " effective tests.\n";
      text += d.reject ? "Decision: reject the combined null hypothesis (" + scaled + " >= " + kOpt + ").\n"
                       : "Decision: do not reject the combined null hypothesis (" + scaled + " < " + kOpt + ").\n";
      text += "Vote-count p-value, P(Bin(" + m + ", " + alphaOpt + ") >= " + scaled + "): " + Readable(d.voteP, 6) +
              "\n";
    } else {
      // The independent text up to its two p-values, which the model replaces.
      text = DecisionText(request, d);
      text.erase(text.find("Wilkinson combined p-value ("));
      text += "Level of the rule under independence: " + Readable(dependent.levelIndependent, 6) + "\n";
      text += "Wilkinson combined p-value under the model (" + Ordinal(d.rule.kOpt) + " smallest p = " +
              Readable(d.kthSmallest, 6) + "): " + Readable(*dependent.wilkinsonP, 6) + "\n";
      text += "Vote-count p-value under the model, P(S >= " + std::to_string(d.significant) + " of " + k + "): " +
              Readable(d.voteP, 6) + "\n";
    }
    text += api::DependenceLine(dependent.dependence) + "\n";
    out.Write(text);
    return;
  }
  Json j;
  j["alpha"] = request.alpha;
  j["precis"] = request.precision;
  AddDecision(j, d);
  j["wilkinsonP"] = JsonNumber(dependent.wilkinsonP);
  j["levelStdError"] = JsonNumber(dependent.levelStdError);
  j["levelIndependent"] = dependent.levelIndependent;
  if (meff) j["significantScaled"] = *dependent.significantScaled;
  j["dependence"] = DependenceJson(dependent.dependence);
  out.Write(JsonLine(j));
}

}  // namespace parvolane::cli
