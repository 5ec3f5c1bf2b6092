#include "cli/apply_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/fields.h"
#include "api/figure_builders.h"
#include "api/log_figures.h"
#include "api/replies.h"
#include "api/reports.h"
#include "api/rows.h"
#include "cli/fields_output.h"
#include "cli/input_file.h"
#include "cli/options.h"
#include "cli/plot_output.h"
#include "cli/spool.h"
#include "core/number_text.h"
#include "core/parallel.h"
#include "data/pvalue_reader.h"
#include "plot/pictures.h"
#include "stats/adjust.h"
#include "stats/replicated.h"

namespace parvolane::cli {

void ApplyCommand::AddOptions(CLI::App& app) {
  const api::ApplyRequest defaults;
  AddText(app, "--alpha", alpha_, "desired overall level", DefaultText(defaults.alpha));
  AddText(app, "--k-fixed", kFixed_, "fixed k'; 0 searches k'", DefaultText(defaults.kFixed));
  AddText(app, "--alpha-fixed", alphaFixed_, "fixed alpha'; 0 searches alpha'", DefaultText(defaults.alphaFixed));
  AddText(app, "--precision", precision_, "step of the alpha' grid", DefaultText(defaults.precision));
  AddText(app, "--replicated", replicated_, "test replication in at least U of the k tests",
          DefaultText(defaults.replicated))
      ->type_name("U");
  AddText(app, "--pc-method", pcMethod_,
          "the partial-conjunction p-value pcP: rule (the rule's own), bonferroni, simes, fisher, stouffer or "
          "holm-min; any but rule decides by pcP <= alpha")
      ->type_name("METHOD");
  CLI::Option* profile =
      app.add_flag("--profile", profile_, "pcP for every U, and the most effects shown real at 1 - alpha");
  CLI::Option* column =
      AddText(app, "--column", column_, "the p-value column of a table, by name or 1-based number")
          ->type_name("NAME|N");
  app.add_flag("--decimal-comma", decimalComma_, "numbers use \",\" decimals and \";\" separators");
  AddText(app, "--log-p", logP_,
          "the p-values are given as -log10 p (log10) or ln p (ln); every output p-value X gains XLog10, its -log10")
      ->type_name("log10|ln");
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
  AddText(app, "--adjust", adjust_,
          "with --rows: error control across the rows' pcP: none, bonferroni, holm, bh, by, adafilter-bonferroni or "
          "adafilter-bh (these two need --replicated 2 or more)")
      ->type_name("METHOD")
      ->needs(rows);
  AddText(app, "--target", target_, "with --adjust: the error rate Q; a row is selected when adjustedP <= Q",
          DefaultText(defaults.target))
      ->type_name("Q");
  AddText(app, "--id", id_, "with --rows: an identifier column to echo")->type_name("NAME|N")->needs(rows);
  column->excludes(rows);
  profile->excludes(rows);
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

api::ApplyRequest ApplyCommand::ReadRequest() const {
  const api::ApplyRequest defaults;
  api::ApplyRequest request;
  request.alpha = ReadDecimal(alpha_, defaults.alpha);
  request.kFixed = ReadCount(kFixed_, defaults.kFixed);
  request.alphaFixed = ReadDecimal(alphaFixed_, defaults.alphaFixed);
  request.precision = ReadDecimal(precision_, defaults.precision);
  request.replicated = ReadCount(replicated_, defaults.replicated);
  if (pcMethod_) request.pcMethod = api::PcMethodNamed(*pcMethod_);
  request.profile = profile_;
  if (adjust_) request.adjust = api::AdjustMethodNamed(*adjust_);
  request.target = ReadDecimal(target_, defaults.target);
  if (logP_) request.logP = api::LogScaleNamed(*logP_);
  if (target_ && !adjust_) throw UsageError("--target needs --adjust");
  api::CheckApplyRequest(request);
  return request;
}

void ApplyCommand::RunOne(std::istream& in, CommandOutput& out) const {
  const api::ApplyRequest request = ReadRequest();
  const std::string text = ReadWholeInput(file_, in);
  PValueReadOptions read;
  read.decimalComma = decimalComma_;
  read.column = column_;
  read.scale = request.logP;
  const std::vector<double> pValues = ReadPValues(text, read);
  const api::DependenceRequest model = model_.Given() ? model_.Read(in) : api::DependenceRequest{};
  const api::ApplyReply reply = api::AnswerApply(request, model, pValues);
  WritePicture(plot_, [&] {
    return reply.profile ? plot::ProfileFigure(api::ProfileOf(reply))
                         : plot::PValuesFigure(api::PValuesOf(reply, pValues));
  });
  out.Write(json_ ? JsonRecordLine(reply) : api::DecisionReport(reply));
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

namespace {

constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
const std::optional<std::string> Unnamed;
const api::RowOutcome NoOutcome;

// A row's text with its figures across the table appended: a table row's
// cells, or the JSON record's keys before its closing brace.
void AppendAdjustment(std::string& text, const api::RowAdjustment& adjustment, bool json) {
  if (json) {
    // text is "{...}" without its line break; the adjustment's record is
    // "{...}\n".
    const std::string record = JsonRecordLine(adjustment);
    text.pop_back();
    text += ',';
    text.append(record, 1);
  } else {
    std::string cells;
    AppendTableRow(cells, adjustment);
    text += '\t';
    text += cells;
  }
}

}  // namespace

void ApplyCommand::WriteAdjustedRows(PValueRowReader& reader, api::TableApplier& applier,
                                     const api::ApplyRequest& request, CommandOutput& out) const {
  // The adjustment needs every row's p-value before any row's is known: the
  // first pass decides and formats each row into the spool, beside the key
  // its adjustment is looked up by; the second writes the rows in their
  // order with their adjustments. Only the keys stay in memory (AcrossRows,
  // 16 bytes a row); the spool has no name, so nothing is left behind
  // however the run ends.
  const bool adaFilter = api::ReportsAdaFilter(request);
  const bool logScale = request.logP != PValueScale::P;
  Spool spool;
  AcrossRows across(*request.adjust);
  const api::DependenceAnswer* dependence = applier.dependence() ? &*applier.dependence() : nullptr;
  // Each piece is formatted into spool records on the thread that decided
  // it, beside its rows' keys; the pieces go to the spool in row order.
  struct Piece {
    std::size_t begin = 0;
    std::string records;
    std::vector<std::pair<double, double>> keys;  // NaN: no pcP
    std::vector<std::pair<std::size_t, double>> small;  // on a log scale: ln pcP of a key below the normal range
  };
  // On a log scale, the rows whose pcP lies below binary64's normal range
  // (by their place among the spooled rows, with their ln pcP): their
  // adjusted p-values' logs come from the logs (LnAdjustedSmall), the
  // binary64 ones having lost their meaning. There are few of them.
  const bool lnSmall = logScale && !adaFilter;
  std::vector<std::pair<std::size_t, double>> small;
  std::size_t spooled = 0;
  double smallestNormal = Nan;
  std::mutex piecesMutex;
  std::vector<Piece> pieces;
  constexpr std::size_t BatchRows = 8192;
  BatchReader batches(reader, BatchRows);
  BatchReader::Batch batch;
  const auto next = [&](std::vector<PValueRow>& rows) {
    batch = batches.Next(rows);
    pieces.clear();
    return batch.count;
  };
  const auto format = [&](std::span<const PValueRow> decided, std::size_t begin, std::size_t end) {
    Piece piece;
    piece.begin = begin;
    piece.records.reserve((end - begin) * 160);
    piece.keys.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
      const api::RowOutcome& outcome = applier.outcome(i);
      const api::RowReply row{&request, decided[i].line, id_ ? &decided[i].id : nullptr, &outcome, dependence,
                              applier.levelIndependent(i)};
      std::pair<double, double> key{Nan, Nan};
      if (adaFilter) {
        if (outcome.selectionP) key = {*outcome.selectionP, *outcome.filterP};
      } else if (outcome.pcP) {
        key.first = *outcome.pcP;
      }
      piece.keys.push_back(key);
      if (lnSmall && key.first < std::numeric_limits<double>::min() && outcome.log10 && outcome.log10->pcP) {
        piece.small.emplace_back(i - begin, -*outcome.log10->pcP * std::numbers::ln10);
      }
      const std::size_t record = Spool::BeginRecord(piece.records, key.first);
      if (json_) {
        piece.records += JsonRecordLine(row);
      } else {
        AppendTableRow(piece.records, row);
      }
      piece.records.pop_back();  // the line break comes after the adjustment
      Spool::EndRecord(piece.records, record);
    }
    const std::lock_guard lock(piecesMutex);
    pieces.push_back(std::move(piece));
  };
  const auto write = [&](std::span<const PValueRow>) {
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.begin < b.begin; });
    for (const Piece& piece : pieces) {
      for (const auto& [key, filter] : piece.keys) {
        if (!std::isnan(key)) across.Add(key, filter);
        if (key >= std::numeric_limits<double>::min() && !(key >= smallestNormal)) smallestNormal = key;
      }
      for (const auto& [at, ln] : piece.small) small.emplace_back(spooled + at, ln);
      spooled += piece.keys.size();
      spool.Write(piece.records);
    }
    if (batch.error) std::rethrow_exception(batch.error);
  };
  api::DecideInBatches(applier, BatchRows, next, format, write);
  across.Finish();
  spool.Rewind();
  std::vector<long double> lnAdjusted;
  if (!small.empty()) {
    std::vector<double> lns;
    for (const auto& [at, ln] : small) lns.push_back(ln);
    std::optional<double> lnNext;
    if (!std::isnan(smallestNormal)) lnNext = std::log(across.Of(smallestNormal).p);
    lnAdjusted = LnAdjustedSmall(*request.adjust, lns, across.Count(), lnNext);
  }
  // The -log10 of a spooled row's adjusted p-value, from the logs for a small one.
  const auto adjustedLog10 = [&](std::size_t row, double adjustedP) {
    const auto found = std::lower_bound(small.begin(), small.end(), std::pair<std::size_t, double>(row, -Inf));
    if (found != small.end() && found->first == row) {
      return api::Log10Figure(adjustedP, lnAdjusted[static_cast<std::size_t>(found - small.begin())]);
    }
    return api::Log10Figure(adjustedP, std::nullopt);
  };
  std::size_t blockStart = 0;

  out.Stream();
  if (!json_) {
    std::string header = TableHeader(api::RowReply{&request, 0, id_ ? &Unnamed : nullptr, &NoOutcome, dependence, {}});
    header.pop_back();
    header += '\t';
    header += TableHeader(api::RowAdjustment{&request, {}, {}, {}});
    out.Write(header);
  }
  // The second pass a block of records at a time: each record's adjustment
  // is looked up and appended on both threads, the block written in order.
  constexpr std::size_t BlockRecords = 65536;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::pair<double, std::string>> block(BlockRecords);
  std::vector<double> keys(BlockRecords);
  std::vector<AcrossRows::Adjusted> adjusted(BlockRecords);
  for (;;) {
    std::size_t count = 0;
    while (count < BlockRecords && spool.ReadRecord(block[count].first, block[count].second)) ++count;
    if (count == 0) break;
    for (std::size_t i = 0; i < count; ++i) keys[i] = block[i].first;
    // A thread's share of the block looked up at once: the more keys a
    // lookup walks in order, the nearer each is to the last.
    RunInParts(threads, [&](std::size_t part) {
      const std::size_t first = count * part / threads;
      const std::size_t last = count * (part + 1) / threads;
      across.OfEach(std::span<const double>(keys).subspan(first, last - first),
                    std::span<AcrossRows::Adjusted>(adjusted).subspan(first, last - first));
    });
    // Chunks of Chunk records, each with a text of its own.
    constexpr std::size_t Chunk = 1024;
    std::vector<std::string> texts((count + Chunk - 1) / Chunk);
    DecideInParallel(texts.size(), threads, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t c = begin; c < end; ++c) {
        std::string& text = texts[c];
        for (std::size_t i = c * Chunk; i < std::min(count, (c + 1) * Chunk); ++i) {
          api::RowAdjustment adjustment{&request, {}, {}, {}};
          if (!std::isnan(keys[i])) {
            adjustment.adjustedP = adjusted[i].p;
            if (adaFilter) adjustment.number = adjusted[i].number;
            if (logScale) adjustment.adjustedPLog10 = adjustedLog10(blockStart + i, adjusted[i].p);
          }
          std::string& row = block[i].second;
          AppendAdjustment(row, adjustment, json_);
          text += row;
        }
      }
    });
    for (const std::string& text : texts) out.Write(text);
    blockStart += count;
    if (count < BlockRecords) break;
  }
}

void ApplyCommand::RunRows(std::istream& in, CommandOutput& out) const {
  const api::ApplyRequest request = ReadRequest();
  PValueReadOptions read;
  read.decimalComma = decimalComma_;
  read.columns = columns_;
  read.scale = request.logP;
  read.id = id_;
  // A named file is read with the system's calls, so that its failures are
  // reported with its name; standard input through the stream given.
  InputSource source(file_, in, true);
  std::optional<PValueRowReader> reader;
  reader.emplace([&source](char* buffer, std::size_t capacity) { return source.Read(buffer, capacity); }, read);

  // Under --rho each row's count is its own k, its rule searched under the model.
  api::TableApplier applier(request, model_.Given() ? std::optional(model_.Read(in)) : std::nullopt,
                            std::max(1u, std::thread::hardware_concurrency()));
  const api::DependenceAnswer* dependence = applier.dependence() ? &*applier.dependence() : nullptr;
  const auto rowOf = [&](const PValueRow& row, const api::RowOutcome& outcome) {
    return api::RowReply{&request, row.line, id_ ? &row.id : nullptr, &outcome, dependence, std::nullopt};
  };
  if (request.adjust) {
    WriteAdjustedRows(*reader, applier, request, out);
    return;
  }
  out.Stream();
  if (!json_) out.Write(TableHeader(rowOf(PValueRow{}, api::RowOutcome{})));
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
    for (std::size_t i = begin; i < end; ++i) {
      api::RowReply row = rowOf(decided[i], applier.outcome(i));
      row.levelIndependent = applier.levelIndependent(i);
      if (json_) {
        text += JsonRecordLine(row);
      } else {
        AppendTableRow(text, row);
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

}  // namespace parvolane::cli
