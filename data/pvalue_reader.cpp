#include "data/pvalue_reader.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <istream>
#include <limits>
#include <system_error>
#include <utility>

#include "data/cell.h"
#include "data/csv_records.h"
#include "data/input_buffer.h"
#include "data/pvalue_file_error.h"

namespace parvolane {
namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view PreferredNames[] = {"p", "pvalue", "p.value", "p_value", "pval"};
// No column, no record: an index that names none.
constexpr std::size_t NoIndex = std::numeric_limits<std::size_t>::max();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

using Kind = PValueFileErrorKind;

[[noreturn]] void Fail(PValueFileErrorDetails details) { throw PValueFileError(std::move(details)); }

[[noreturn]] void Fail(Kind kind) {
  PValueFileErrorDetails details;
  details.kind = kind;
  Fail(std::move(details));
}

// Fails about a cell that holds no p-value: at line, 1-based column (the
// character column in a plain list), with the table's header, if any.
[[noreturn]] void FailCell(std::size_t line, std::size_t column, const std::vector<std::string>& header,
                           CellStatus status, std::string_view token, char mark) {
  PValueFileErrorDetails details;
  details.line = line;
  details.column = column;
  details.header = header;
  details.token = token;
  switch (status) {
    case CellStatus::NotANumber:
      details.kind = Kind::NotANumber;
      if (ReadsUnderOtherMark(token, mark)) details.markHint = mark == '.' ? MarkHint::Comma : MarkHint::Point;
      break;
    case CellStatus::BelowZero:
      details.kind = Kind::BelowZero;
      break;
    case CellStatus::AboveOne:
      details.kind = Kind::AboveOne;
      break;
    case CellStatus::NonFinite:
      details.kind = Kind::NotFinite;
      break;
    case CellStatus::NegativeLog10:
      details.kind = Kind::NegativeLog10;
      break;
    case CellStatus::PositiveLn:
      details.kind = Kind::PositiveLn;
      break;
    case CellStatus::Value:
    case CellStatus::Missing:
      assert(false && "a cell that reads is no error");
      break;
  }
  Fail(std::move(details));
}

// Fails with the header and the 1-based numbers of the columns the error names.
[[noreturn]] void FailAbout(Kind kind, const std::vector<std::string>& header, std::vector<std::size_t> columns = {},
                            std::string_view token = {}) {
  PValueFileErrorDetails details;
  details.kind = kind;
  details.header = header;
  details.columns = std::move(columns);
  details.token = token;
  Fail(std::move(details));
}

// Fewer than 2 values: in column (0-based) of a table with header, or in a
// plain list (header empty).
void FailCount(std::size_t count, std::size_t column, const std::vector<std::string>& header) {
  if (count >= 2) return;
  const Kind kind = count == 0 ? Kind::NoPValues : Kind::OnlyOnePValue;
  if (header.empty()) Fail(kind);
  FailAbout(kind, header, {column + 1});
}

// ---------------------------------------------------------------------------
// Shape

bool IsPlainSeparator(char c, char mark) {
  switch (c) {
    case ' ':
    case '\t':
    case '\v':
    case '\f':
    case '\n':
    case '\r':
    case ';':
      return true;
    case ',':
      return mark != ',';
    default:
      return false;
  }
}

bool IsPlainLine(std::string_view line, char mark) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (IsPlainSeparator(line[i], mark)) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && !IsPlainSeparator(line[i], mark)) ++i;
    if (ShapeOfCell(line.substr(start, i - start), mark) == CellShape::Text) return false;
  }
  return true;
}

enum class Shape { Empty, Plain, Table };

// Skips the byte-order mark and the blank lines at the start of input,
// counting the lines in line, and returns the shape the first other line
// gives; that line stays in input, whole, and is first when set.
Shape FindShape(InputBuffer& input, char mark, std::size_t& line, std::string_view& first) {
  while (input.View().size() < ByteOrderMark.size() && input.Fill()) {
  }
  if (input.View().substr(0, ByteOrderMark.size()) == ByteOrderMark) input.Consume(ByteOrderMark.size());
  for (;;) {
    const std::string_view view = input.View();
    const auto end = std::find_if(view.begin(), view.end(), IsLineEnd);
    const std::size_t i = static_cast<std::size_t>(end - view.begin());
    // A CR last in view may be the first half of a CR LF.
    const bool whole = input.Ended() || i + 1 < view.size() || (i < view.size() && view[i] == '\n');
    if (!whole) {
      input.Fill();
      continue;
    }
    const std::string_view text = view.substr(0, i);
    if (!TrimBlanks(text).empty()) {
      first = text;
      return IsPlainLine(text, mark) ? Shape::Plain : Shape::Table;
    }
    if (i == view.size()) return Shape::Empty;
    input.Consume(i + (view[i] == '\r' && i + 1 < view.size() && view[i + 1] == '\n' ? 2 : 1));
    ++line;
  }
}

// ---------------------------------------------------------------------------
// Choosing the columns

// A column text as the user gave it, trimmed of spaces and one pair of quotes.
std::string_view ColumnText(std::string_view choice) {
  choice = TrimBlanks(choice);
  if (choice.size() >= 2 && choice.front() == '"' && choice.back() == '"') choice = TrimBlanks(choice.substr(1, choice.size() - 2));
  return choice;
}

std::size_t ResolveColumn(const std::vector<std::string>& names, std::string_view choice) {
  const std::string_view wanted = ColumnText(choice);
  std::vector<std::size_t> matches;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == wanted) matches.push_back(i);
  }
  if (matches.size() == 1) return matches[0];
  if (matches.size() > 1) {
    FailAbout(Kind::AmbiguousColumnName, names, {matches[0] + 1, matches[1] + 1}, wanted);
  }
  const bool digits = !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), IsDigit);
  if (!digits) FailAbout(Kind::NoColumnNamed, names, {}, wanted);
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), number);
  if (error != std::errc() || number == 0 || number > names.size()) {
    FailAbout(Kind::NoColumnNumbered, names, {}, wanted);
  }
  return number - 1;
}

std::size_t DefaultColumn(const std::vector<std::string>& names) {
  std::vector<std::size_t> named;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty()) named.push_back(i);
  }
  if (names.size() == 1) return 0;
  if (named.size() == 1) return named[0];
  std::vector<std::size_t> preferred;
  for (const std::size_t i : named) {
    for (const std::string_view p : PreferredNames) {
      if (EqualsIgnoringCase(names[i], p)) {
        preferred.push_back(i);
        break;
      }
    }
  }
  if (preferred.size() == 1) return preferred[0];
  if (preferred.size() > 1) {
    FailAbout(Kind::SeveralPreferredColumns, names, {preferred[0] + 1, preferred[1] + 1});
  }
  FailAbout(Kind::NoPreferredColumn, names);
}

// The columns a reading takes from a table.
struct ColumnChoice {
  std::vector<std::size_t> columns;  // header indexes, in the order of each row's values
  std::size_t id = NoIndex;         // the column echoed with each row
  bool byContent = false;            // columns are candidates that a text cell drops
};

// The rows' columns: options.columns, or every named column but the id.
ColumnChoice ChooseRowColumns(const std::vector<std::string>& names, const PValueReadOptions& options) {
  ColumnChoice choice;
  if (options.id) choice.id = ResolveColumn(names, *options.id);
  for (const std::string& text : options.columns) {
    const std::size_t column = ResolveColumn(names, text);
    if (std::find(choice.columns.begin(), choice.columns.end(), column) != choice.columns.end()) {
      FailAbout(Kind::ColumnChosenTwice, names, {column + 1});
    }
    choice.columns.push_back(column);
  }
  if (options.columns.empty()) {
    choice.byContent = true;
    for (std::size_t column = 0; column < names.size(); ++column) {
      if (!names[column].empty() && column != choice.id) choice.columns.push_back(column);
    }
  }
  return choice;
}

// The single set's column: options.column, or the one the names point to.
ColumnChoice ChooseSingleColumn(const std::vector<std::string>& names, const PValueReadOptions& options) {
  ColumnChoice choice;
  choice.columns.push_back(options.column ? ResolveColumn(names, *options.column) : DefaultColumn(names));
  return choice;
}

// The cell of record in column, or null past its end (a missing cell).
const CsvField* CellOf(const CsvRecord& record, std::size_t column) {
  return column < record.fields.size() ? &record.fields[column] : nullptr;
}

// ---------------------------------------------------------------------------
// Reading

enum class Purpose { Rows, SingleSet };

}  // namespace

// Reads a p-value file row by row. A table's columns chosen by content are
// settled on the records of the look-ahead, which are held until then.
class PValueRowReader::Reading {
 public:
  Reading(InputBuffer& input, const PValueReadOptions& options, Purpose purpose, RowLookAhead lookAhead)
      : input_(input), cells_(options.decimalComma ? ',' : '.', options.scale), lookAhead_(lookAhead) {
    std::size_t line = 1;
    std::string_view first;
    shape_ = FindShape(input_, cells_.mark(), line, first);
    switch (shape_) {
      case Shape::Empty:
        Fail(Kind::NoPValues);
      case Shape::Plain:
        if (purpose == Purpose::SingleSet ? options.column.has_value() : !options.columns.empty() || options.id) {
          Fail(Kind::NoColumnsInPlainList);
        }
        lines_.emplace(input_, line);
        return;
      case Shape::Table:
        break;
    }
    records_.emplace(input_, line, ChooseDelimiter(first, options.decimalComma));
    ReadHeader();
    choice_ = purpose == Purpose::SingleSet ? ChooseSingleColumn(names_, options) : ChooseRowColumns(names_, options);
    if (choice_.byContent) ReadAhead();
    for (const std::size_t column : choice_.columns) columnNames_.push_back(names_[column]);
  }

  bool IsTable() const { return shape_ == Shape::Table; }
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::size_t>& columns() const { return choice_.columns; }
  const std::vector<std::string>& columnNames() const { return columnNames_; }

  bool Next(PValueRow& row) {
    if (lines_) return NextLine(row);
    if (!ahead_.empty()) {
      row = std::move(ahead_.front());
      ahead_.pop_front();
      return true;
    }
    if (!NextRecord()) return false;
    ReadRecord(row);
    return true;
  }

 private:
  struct Deferred {
    std::size_t record = NoIndex;  // its index in ahead_; NoIndex while the column has none
    std::size_t line = 0;
    CellStatus status = CellStatus::Value;
    std::string token;
  };

  [[noreturn]] void FailAtCell(std::size_t line, std::size_t column, CellStatus status, std::string_view token) const {
    FailCell(line, column + 1, names_, status, token, cells_.mark());
  }

  // The header's names, and the row-names column that R's write.table
  // leaves out of it, seen in the first record that is not all empty.
  void ReadHeader() {
    records_->Next(record_, nullptr);
    for (const CsvField& field : record_.fields) names_.emplace_back(field.text);
    for (;;) {
      if (!records_->Next(record_, &names_)) Fail(Kind::NoRecords);
      if (record_.Empty()) continue;
      if (record_.fields.size() == names_.size() + 1) names_.insert(names_.begin(), "");
      // Read again with the names it has given.
      records_->Unread();
      return;
    }
  }

  // Reads the next record that is not all empty into record_.
  bool NextRecord() {
    while (records_->Next(record_, &names_)) {
      if (record_.Empty()) continue;
      if (record_.fields.size() > names_.size()) {
        PValueFileErrorDetails details;
        details.kind = Kind::TooManyFields;
        details.line = record_.line;
        details.header = names_;
        details.fieldCount = record_.fields.size();
        details.headerFieldCount = names_.size();
        Fail(std::move(details));
      }
      return true;
    }
    return false;
  }

  void ReadId(PValueRow& row) const {
    if (choice_.id == NoIndex) {
      row.id.reset();
      return;
    }
    const CsvField* cell = CellOf(record_, choice_.id);
    if (!row.id) row.id.emplace();
    row.id->assign(cell != nullptr ? cell->text : std::string_view());
  }

  // Reads the chosen columns of record_ into row, missing cells dropped;
  // fails at its leftmost bad cell.
  void ReadRecord(PValueRow& row) {
    row.line = record_.line;
    ReadId(row);
    row.pValues.clear();
    std::size_t bad = NoIndex;
    CellStatus badStatus = CellStatus::Value;
    for (const std::size_t column : choice_.columns) {
      const CsvField* cell = CellOf(record_, column);
      if (cell == nullptr) continue;
      const CellReading reading = cells_.Read(cell->text);
      if (reading.status == CellStatus::Value) {
        row.pValues.push_back(reading.value);
      } else if (reading.status != CellStatus::Missing && column < bad) {
        bad = column;
        badStatus = reading.status;
      }
    }
    if (bad != NoIndex) FailAtCell(record_.fields[bad].line, bad, badStatus, record_.fields[bad].text);
  }

  // Reads the records of the look-ahead, one slot per candidate column (NaN
  // for a missing cell), then settles the columns. A column is dropped at its
  // first text cell, so its bad numbers before that must not fail the read:
  // the first bad cell of each column waits until the columns are settled.
  void ReadAhead() {
    const std::size_t width = choice_.columns.size();
    std::vector<bool> dropped(width, false);
    std::vector<Deferred> firstBad(width);
    while (ahead_.size() < lookAhead_.records && records_->offset() < lookAhead_.bytes && NextRecord()) {
      PValueRow& row = ahead_.emplace_back();
      row.line = record_.line;
      ReadId(row);
      row.pValues.reserve(width);
      for (std::size_t k = 0; k < width; ++k) {
        double value = std::numeric_limits<double>::quiet_NaN();
        const CsvField* cell = CellOf(record_, choice_.columns[k]);
        if (cell != nullptr && !dropped[k]) {
          const CellReading reading = cells_.Read(cell->text);
          const bool text =
              (cell->quoted && reading.status != CellStatus::Missing) || reading.status == CellStatus::NotANumber;
          if (text) {
            dropped[k] = true;
          } else if (reading.status == CellStatus::Value) {
            value = reading.value;
          } else if (reading.status != CellStatus::Missing && firstBad[k].record == NoIndex) {
            firstBad[k] = {ahead_.size() - 1, cell->line, reading.status, std::string(cell->text)};
          }
        }
        row.pValues.push_back(value);
      }
    }
    Settle(dropped, firstBad);
  }

  // Keeps the columns the look-ahead has not dropped, fails at the first bad
  // cell among them in file order (the earliest record, then the leftmost
  // column), and drops the slots of missing cells and dropped columns.
  void Settle(const std::vector<bool>& dropped, const std::vector<Deferred>& firstBad) {
    const std::size_t width = choice_.columns.size();
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < width; ++k) {
      if (!dropped[k]) kept.push_back(choice_.columns[k]);
    }
    if (kept.empty()) {
      FailAbout(Kind::NoNumericColumn, names_);
    }
    std::size_t bad = width;
    for (std::size_t k = 0; k < width; ++k) {
      if (dropped[k] || firstBad[k].record == NoIndex) continue;
      if (bad == width || firstBad[k].record < firstBad[bad].record ||
          (firstBad[k].record == firstBad[bad].record && choice_.columns[k] < choice_.columns[bad])) {
        bad = k;
      }
    }
    if (bad != width) FailAtCell(firstBad[bad].line, choice_.columns[bad], firstBad[bad].status, firstBad[bad].token);
    for (PValueRow& row : ahead_) {
      std::size_t count = 0;
      for (std::size_t k = 0; k < width; ++k) {
        if (!dropped[k] && !std::isnan(row.pValues[k])) row.pValues[count++] = row.pValues[k];
      }
      row.pValues.resize(count);
    }
    // Past the look-ahead the kept columns are read as if named.
    choice_.columns = std::move(kept);
    choice_.byContent = false;
  }

  // The next line of a plain list that holds a token, as a row.
  bool NextLine(PValueRow& row) {
    std::string_view text;
    std::size_t line = 0;
    const char mark = cells_.mark();
    while (lines_->Next(text, line)) {
      row.pValues.clear();
      bool any = false;
      std::size_t i = 0;
      while (i < text.size()) {
        if (IsPlainSeparator(text[i], mark)) {
          ++i;
          continue;
        }
        const std::size_t start = i;
        while (i < text.size() && !IsPlainSeparator(text[i], mark)) ++i;
        const std::string_view token = text.substr(start, i - start);
        const CellReading reading = cells_.Read(token);
        any = true;
        if (reading.status == CellStatus::Value) {
          row.pValues.push_back(reading.value);
        } else if (reading.status != CellStatus::Missing) {
          // Before the first bad token of a line stand only separators and
          // numbers, all ASCII: its byte offset is its character column.
          FailCell(line, start + 1, {}, reading.status, token, mark);
        }
      }
      if (any) {
        row.line = line;
        row.id.reset();
        ++rowsGiven_;
        return true;
      }
    }
    if (rowsGiven_ == 0) Fail(Kind::NoPValues);
    return false;
  }

  InputBuffer& input_;
  CellReader cells_;
  RowLookAhead lookAhead_;
  Shape shape_ = Shape::Empty;
  std::optional<TextLines> lines_;
  std::size_t rowsGiven_ = 0;
  std::optional<CsvRecords> records_;
  CsvRecord record_;
  std::vector<std::string> names_;
  ColumnChoice choice_;
  std::vector<std::string> columnNames_;
  std::deque<PValueRow> ahead_;
};

PValueRowReader::PValueRowReader(std::unique_ptr<InputBuffer> input, std::unique_ptr<Reading> reading)
    : input_(std::move(input)), reading_(std::move(reading)) {}

PValueRowReader::PValueRowReader(std::string_view text, const PValueReadOptions& options, RowLookAhead lookAhead)
    : input_(std::make_unique<InputBuffer>(text)),
      reading_(std::make_unique<Reading>(*input_, options, Purpose::Rows, lookAhead)) {}

PValueRowReader::PValueRowReader(InputBuffer::ReadBytes read, const PValueReadOptions& options,
                                 RowLookAhead lookAhead, std::size_t blockSize)
    : input_(std::make_unique<InputBuffer>(std::move(read), blockSize)),
      reading_(std::make_unique<Reading>(*input_, options, Purpose::Rows, lookAhead)) {}

PValueRowReader::PValueRowReader(std::istream& in, const PValueReadOptions& options, RowLookAhead lookAhead,
                                 std::size_t blockSize)
    : PValueRowReader(StreamBytes(in), options, lookAhead, blockSize) {}

PValueRowReader::~PValueRowReader() = default;

const std::vector<std::string>& PValueRowReader::columnNames() const { return reading_->columnNames(); }

bool PValueRowReader::Next(PValueRow& row) { return reading_->Next(row); }

std::vector<double> ReadPValues(std::string_view text, const PValueReadOptions& options) {
  InputBuffer input(text);
  PValueRowReader::Reading reading(input, options, Purpose::SingleSet, RowLookAhead{});
  std::vector<double> values;
  PValueRow row;
  while (reading.Next(row)) values.insert(values.end(), row.pValues.begin(), row.pValues.end());
  if (reading.IsTable()) {
    FailCount(values.size(), reading.columns()[0], reading.names());
  } else {
    FailCount(values.size(), 0, {});
  }
  return values;
}

PValueRows ReadPValueRows(std::string_view text, const PValueReadOptions& options) {
  PValueRowReader reading(text, options);
  PValueRows result;
  result.columnNames = reading.columnNames();
  while (reading.Next(result.rows.emplace_back())) {
  }
  result.rows.pop_back();
  return result;
}

}  // namespace parvolane
