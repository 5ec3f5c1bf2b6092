#include "data/pvalue_reader.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstdio>
#include <deque>
#include <system_error>

namespace parvolane {
namespace {

constexpr std::size_t MaxTokenShown = 40;
constexpr std::size_t MaxNamesShown = 20;
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view PreferredNames[] = {"p", "pvalue", "p.value", "p_value", "pval"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// A token as a message shows it: quoted, cut after MaxTokenShown UTF-8
// characters, control bytes escaped so that the message stays one line.
std::string Shown(std::string_view token) {
  std::string out = "\"";
  std::size_t characters = 0;
  std::size_t i = 0;
  for (; i < token.size(); ++i) {
    const auto byte = static_cast<unsigned char>(token[i]);
    if ((byte & 0xC0) != 0x80) {
      if (characters == MaxTokenShown) break;
      ++characters;
    }
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += static_cast<char>(byte);
    }
  }
  if (i < token.size()) out += "...";
  out += '"';
  return out;
}

std::string NameList(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i == MaxNamesShown) return out + ", ...";
    if (i != 0) out += ", ";
    out += Shown(names[i]);
  }
  return out;
}

// The position a message starts with; name is null for plain text.
struct Where {
  std::size_t line = 0;
  std::size_t column = 0;
  const std::string* name = nullptr;
};

[[noreturn]] void Fail(const Where& where, const std::string& what) {
  std::string message = "line " + std::to_string(where.line) + ", column " + std::to_string(where.column);
  if (where.name != nullptr) message += " (" + Shown(*where.name) + ")";
  throw InputError(message + ": " + what, where.line, where.column);
}

[[noreturn]] void Fail(const std::string& what) { throw InputError(what); }

std::string ColumnLabel(std::size_t index, const std::vector<std::string>& names) {
  return "column " + std::to_string(index + 1) + " (" + Shown(names[index]) + ")";
}

// ---------------------------------------------------------------------------
// Cells

enum class CellKind { Number, Missing, NonFinite, Text };

struct CellScan {
  CellKind kind = CellKind::Text;
  bool negative = false;   // a "-" sign
  bool nonzero = false;    // a digit other than 0 in the significand
  long long order = 0;     // decimal exponent of the leading nonzero digit
};

// Decides a trimmed cell's kind by the grammar alone; for a number also the
// facts that judge it without its binary64 value (a negative nonzero number,
// and on which side of 1 a value from_chars cannot represent lies).
CellScan ScanCell(std::string_view t, char mark) {
  CellScan scan;
  if (t.empty() || t == "NA") {
    scan.kind = CellKind::Missing;
    return scan;
  }
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (t[0] == '+' || t[0] == '-') {
    scan.negative = t[0] == '-';
    i = 1;
  }
  const std::string_view word = t.substr(i);
  if (!word.empty() && (Lower(word[0]) == 'n' || Lower(word[0]) == 'i') &&
      (EqualsIgnoringCase(word, "nan") || EqualsIgnoringCase(word, "inf") || EqualsIgnoringCase(word, "infinity"))) {
    scan.kind = CellKind::NonFinite;
    return scan;
  }
  long long integerDigits = 0;  // significant ones, after leading zeros
  long long fractionZeros = 0;  // zeros between the mark and the first nonzero digit
  bool anyDigit = false;
  for (; i < n && IsDigit(t[i]); ++i) {
    anyDigit = true;
    if (scan.nonzero || t[i] != '0') {
      scan.nonzero = true;
      ++integerDigits;
    }
  }
  if (i < n && t[i] == mark) {
    for (++i; i < n && IsDigit(t[i]); ++i) {
      anyDigit = true;
      if (!scan.nonzero) {
        if (t[i] == '0') {
          ++fractionZeros;
        } else {
          scan.nonzero = true;
        }
      }
    }
  }
  if (!anyDigit) return scan;
  long long exponent = 0;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool exponentNegative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) exponentNegative = t[i++] == '-';
    if (i == n || !IsDigit(t[i])) return scan;
    // Clamped far beyond any binary64 exponent; only the side of 1 matters.
    for (; i < n && IsDigit(t[i]); ++i) exponent = std::min(exponent * 10 + (t[i] - '0'), 1'000'000'000LL);
    if (exponentNegative) exponent = -exponent;
  }
  if (i != n) return scan;
  scan.kind = CellKind::Number;
  scan.order = integerDigits > 0 ? integerDigits - 1 + exponent : exponent - fractionZeros - 1;
  return scan;
}

enum class CellStatus { Value, Missing, NotANumber, BelowZero, AboveOne, NonFinite };

struct CellReading {
  CellStatus status = CellStatus::Missing;
  double value = 0;
};

// Reads one trimmed cell. scratch holds the text with the mark mapped to "."
// for from_chars, which knows no other mark.
CellReading ReadCell(std::string_view t, char mark, std::string& scratch) {
  // Fast path for the common cell: unsigned, "." mark, read whole and in
  // range by from_chars. Its grammar then coincides with ours (a digit or
  // the mark first, an exponent only with digits, or from_chars stops
  // short), so the slow path below would give the same value.
  if (mark == '.' && !t.empty() && (IsDigit(t.front()) || t.front() == '.')) {
    double value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
    if (error == std::errc() && end == t.data() + t.size()) {
      return value > 1 ? CellReading{CellStatus::AboveOne, 0} : CellReading{CellStatus::Value, value};
    }
  }
  const CellScan scan = ScanCell(t, mark);
  switch (scan.kind) {
    case CellKind::Missing:
      return {CellStatus::Missing, 0};
    case CellKind::NonFinite:
      return {CellStatus::NonFinite, 0};
    case CellKind::Text:
      return {CellStatus::NotANumber, 0};
    case CellKind::Number:
      break;
  }
  // Decided on the text: a value like -1e-400 rounds to -0 but is negative.
  if (scan.negative && scan.nonzero) return {CellStatus::BelowZero, 0};
  if (!scan.nonzero) return {CellStatus::Value, 0.0};  // "-0" reads as +0
  std::string_view s = t;
  if (s.front() == '+') s.remove_prefix(1);
  if (mark != '.') {
    scratch.assign(s);
    std::replace(scratch.begin(), scratch.end(), mark, '.');
    s = scratch;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // Beyond the binary64 range on one side or the other: far above 1, or
    // below the smallest subnormal, whose nearest binary64 is 0.
    return scan.order >= 0 ? CellReading{CellStatus::AboveOne, 0} : CellReading{CellStatus::Value, 0.0};
  }
  assert(error == std::errc() && end == s.data() + s.size());
  if (value > 1) return {CellStatus::AboveOne, 0};
  return {CellStatus::Value, value};
}

std::string Problem(CellStatus status, std::string_view token, char mark) {
  switch (status) {
    case CellStatus::NotANumber: {
      std::string what = Shown(token) + " is not a number";
      const char other = mark == '.' ? ',' : '.';
      if (token.find(other) != std::string_view::npos && ScanCell(token, other).kind == CellKind::Number) {
        what += mark == '.' ? " (for \",\" as the decimal mark use --decimal-comma)"
                            : " (with --decimal-comma the decimal mark is \",\")";
      }
      return what + ".";
    }
    case CellStatus::BelowZero:
      return Shown(token) + " is not a p-value: it is below 0.";
    case CellStatus::AboveOne:
      return Shown(token) + " is not a p-value: it is above 1.";
    case CellStatus::NonFinite:
      return Shown(token) + " is not a p-value: it is not a finite number.";
    case CellStatus::Value:
    case CellStatus::Missing:
      break;
  }
  assert(false);
  return {};
}

// ---------------------------------------------------------------------------
// Lines and shape

// The byte after the line end at i (LF, CR LF or a lone CR).
std::size_t SkipLineEnd(std::string_view text, std::size_t i) {
  if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') return i + 2;
  return i + 1;
}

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

struct FirstLine {
  std::size_t offset = 0;  // where the first non-blank line starts
  std::size_t line = 1;
  std::string_view text;   // that line without its end
};

std::optional<FirstLine> FindFirstLine(std::string_view text) {
  FirstLine first;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    const std::string_view line = text.substr(i, end - i);
    if (!TrimBlanks(line).empty()) {
      first.offset = i;
      first.text = line;
      return first;
    }
    if (end == text.size()) break;
    i = SkipLineEnd(text, end);
    ++first.line;
  }
  return std::nullopt;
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
    if (ScanCell(line.substr(start, i - start), mark).kind == CellKind::Text) return false;
  }
  return true;
}

char ChooseDelimiter(std::string_view header, bool decimalComma) {
  bool tab = false, comma = false, semicolon = false, quoted = false;
  for (const char c : header) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    tab = tab || c == '\t';
    comma = comma || c == ',';
    semicolon = semicolon || c == ';';
  }
  if (tab) return '\t';
  if (decimalComma || (semicolon && !comma)) return ';';
  return ',';
}

// ---------------------------------------------------------------------------
// Plain text

// One row per line that holds a token.
std::vector<PValueRow> ReadPlain(std::string_view text, char mark) {
  std::vector<PValueRow> rows;
  std::string scratch;
  std::size_t line = 1;
  std::size_t lineStart = 0;
  bool open = false;  // rows.back() belongs to the current line
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsLineEnd(c)) {
      i = SkipLineEnd(text, i);
      ++line;
      lineStart = i;
      open = false;
    } else if (IsPlainSeparator(c, mark)) {
      ++i;
    } else {
      const std::size_t start = i;
      while (i < text.size() && !IsPlainSeparator(text[i], mark)) ++i;
      const std::string_view token = text.substr(start, i - start);
      const CellReading reading = ReadCell(token, mark, scratch);
      if (!open) {
        rows.push_back({line, std::nullopt, {}});
        open = true;
      }
      if (reading.status == CellStatus::Value) {
        rows.back().pValues.push_back(reading.value);
      } else if (reading.status != CellStatus::Missing) {
        // Before the first bad token of a line stand only separators and
        // numbers, all ASCII: its byte offset is its character column.
        Fail({line, start - lineStart + 1, nullptr}, Problem(reading.status, token, mark));
      }
    }
  }
  return rows;
}

// ---------------------------------------------------------------------------
// Tables

struct Field {
  std::string_view text;  // trimmed, quotes removed, "" unescaped
  std::size_t line = 0;   // where the field starts
  bool quoted = false;
};

// One record's fields, reused from record to record so that reading a large
// table allocates nothing per record.
struct Record {
  std::size_t line = 0;
  std::vector<Field> fields;
  std::deque<std::string> unescaped;  // a deque: growing it never moves the texts fields view

  bool Empty() const {
    return std::all_of(fields.begin(), fields.end(), [](const Field& f) { return f.text.empty(); });
  }
};

class TableParser {
 public:
  TableParser(std::string_view text, std::size_t pos, std::size_t line, char delimiter)
      : text_(text), pos_(pos), line_(line), delimiter_(delimiter) {}

  std::size_t pos() const { return pos_; }
  std::size_t line() const { return line_; }

  // Reads the next record into record; false at the end. names is null
  // while the header itself is read.
  bool Next(Record& record, const std::vector<std::string>* names) {
    if (pos_ >= text_.size()) return false;
    record.line = line_;
    record.fields.clear();
    record.unescaped.clear();
    for (std::size_t number = 1;; ++number) {
      record.fields.push_back(ReadField(number, names, record));
      if (pos_ < text_.size() && text_[pos_] == delimiter_) {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size()) {
        pos_ = SkipLineEnd(text_, pos_);
        ++line_;
      }
      break;
    }
    return true;
  }

 private:
  bool IsBlank(char c) const { return c == ' ' || (c == '\t' && delimiter_ != '\t'); }
  bool AtFieldEnd() const { return pos_ == text_.size() || text_[pos_] == delimiter_ || IsLineEnd(text_[pos_]); }

  Where At(std::size_t line, std::size_t number, const std::vector<std::string>* names) const {
    const std::string* name = names != nullptr && number <= names->size() ? &(*names)[number - 1] : nullptr;
    return {line, number, name};
  }

  Field ReadField(std::size_t number, const std::vector<std::string>* names, Record& record) {
    const std::size_t start = pos_;
    const std::size_t line = line_;
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    if (pos_ == text_.size() || text_[pos_] != '"') {
      // A local cursor: through pos_ every byte read might alias it.
      const char* const data = text_.data();
      std::size_t i = pos_;
      for (const std::size_t n = text_.size(); i < n; ++i) {
        const char c = data[i];
        if (c == delimiter_ || c == '\n' || c == '\r') break;
      }
      pos_ = i;
      return {TrimBlanks(text_.substr(start, pos_ - start)), line, false};
    }
    const std::size_t contentStart = ++pos_;
    bool escapes = false;
    for (;;) {
      if (pos_ == text_.size()) {
        Fail(At(line, number, names), "the quoted field is not closed before the end of the input.");
      }
      const char c = text_[pos_];
      if (c == '"') {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
          escapes = true;
          pos_ += 2;
          continue;
        }
        break;
      }
      if (IsLineEnd(c)) {
        pos_ = SkipLineEnd(text_, pos_);
        ++line_;
      } else {
        ++pos_;
      }
    }
    std::string_view content = text_.substr(contentStart, pos_ - contentStart);
    ++pos_;
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    if (!AtFieldEnd()) Fail(At(line_, number, names), "unexpected text after the closing quote.");
    if (escapes) {
      std::string& plain = record.unescaped.emplace_back();
      for (std::size_t i = 0; i < content.size(); ++i) {
        plain += content[i];
        if (content[i] == '"') ++i;
      }
      content = plain;
    }
    return {TrimBlanks(content), line, true};
  }

  std::string_view text_;
  std::size_t pos_;
  std::size_t line_;
  char delimiter_;
};

// A table read record by record: the constructor takes the header and looks
// at the first record, ForEachRecord passes over the records; they are never
// all held at once.
class Table {
 public:
  Table(std::string_view text, const FirstLine& first, char delimiter) : text_(text), delimiter_(delimiter) {
    TableParser parser(text, first.offset, first.line, delimiter);
    Record record;
    parser.Next(record, nullptr);
    for (const Field& field : record.fields) names_.emplace_back(field.text);
    dataPos_ = parser.pos();
    dataLine_ = parser.line();
    while (parser.Next(record, &names_)) {
      if (record.Empty()) continue;
      hasRecords_ = true;
      // R's write.table leaves the row names' column out of the header.
      if (record.fields.size() == names_.size() + 1) names_.insert(names_.begin(), "");
      break;
    }
  }

  const std::vector<std::string>& names() const { return names_; }
  bool HasRecords() const { return hasRecords_; }

  // Calls visit(record) for every record that is not all empty, in order.
  template <typename Visit>
  void ForEachRecord(Visit visit) const {
    TableParser parser(text_, dataPos_, dataLine_, delimiter_);
    Record record;
    while (parser.Next(record, &names_)) {
      if (record.Empty()) continue;
      if (record.fields.size() > names_.size()) {
        throw InputError("line " + std::to_string(record.line) + ": the record has " +
                             std::to_string(record.fields.size()) + " fields, but the header has " +
                             std::to_string(names_.size()) + ".",
                         record.line);
      }
      visit(record);
    }
  }

 private:
  std::string_view text_;
  char delimiter_;
  std::vector<std::string> names_;
  std::size_t dataPos_ = 0;
  std::size_t dataLine_ = 0;
  bool hasRecords_ = false;
};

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
    Fail("the column name " + Shown(wanted) + " is ambiguous: it names columns " + std::to_string(matches[0] + 1) +
         " and " + std::to_string(matches[1] + 1) + ".");
  }
  const bool digits = !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), IsDigit);
  if (!digits) Fail("there is no column named " + Shown(wanted) + "; the header has: " + NameList(names) + ".");
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), number);
  if (error != std::errc() || number == 0 || number > names.size()) {
    Fail("there is no column " + std::string(wanted) + "; the header has " + std::to_string(names.size()) +
         (names.size() == 1 ? " column: " : " columns: ") + NameList(names) + ".");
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
    Fail("columns " + std::to_string(preferred[0] + 1) + " (" + Shown(names[preferred[0]]) + ") and " +
         std::to_string(preferred[1] + 1) + " (" + Shown(names[preferred[1]]) +
         ") both look like p-values; choose one with --column.");
  }
  Fail("the table has several columns and none is named p, pvalue, p.value, p_value or pval; choose one with "
       "--column (the header has: " +
       NameList(names) + ").");
}

// The cells of record in column, or an empty missing cell past its end.
const Field* CellOf(const Record& record, std::size_t column) {
  return column < record.fields.size() ? &record.fields[column] : nullptr;
}

// Appends the value of a cell (nothing when missing) or fails with its position.
void TakeCell(const Table& table, const Field* cell, std::size_t column, char mark, std::string& scratch,
              std::vector<double>& values) {
  if (cell == nullptr) return;
  const CellReading reading = ReadCell(cell->text, mark, scratch);
  if (reading.status == CellStatus::Value) {
    values.push_back(reading.value);
  } else if (reading.status != CellStatus::Missing) {
    Fail({cell->line, column + 1, &table.names()[column]}, Problem(reading.status, cell->text, mark));
  }
}

// ---------------------------------------------------------------------------
// The two readings

enum class Shape { Empty, Plain, Table };

struct Input {
  std::string_view text;  // without the byte-order mark
  char mark = '.';
  Shape shape = Shape::Empty;
  FirstLine first;
};

Input Classify(std::string_view text, const PValueReadOptions& options) {
  Input input;
  if (text.substr(0, ByteOrderMark.size()) == ByteOrderMark) text.remove_prefix(ByteOrderMark.size());
  input.text = text;
  input.mark = options.decimalComma ? ',' : '.';
  const std::optional<FirstLine> first = FindFirstLine(text);
  if (!first) return input;
  input.first = *first;
  input.shape = IsPlainLine(first->text, input.mark) ? Shape::Plain : Shape::Table;
  return input;
}

[[noreturn]] void FailNoColumns() {
  Fail("the input is a plain list without a header row, so it has no columns to choose from (--column, --columns "
       "and --id need a table).");
}

void FailCount(std::size_t count, const std::string& holder) {
  if (count == 0) Fail(holder + " holds no p-values.");
  if (count == 1) Fail(holder + " holds only 1 p-value; at least 2 are needed.");
}

Table ReadTable(const Input& input, const PValueReadOptions& options) {
  Table table(input.text, input.first, ChooseDelimiter(input.first.text, options.decimalComma));
  if (!table.HasRecords()) Fail("the table has a header but no records.");
  return table;
}

}  // namespace

std::vector<double> ReadPValues(std::string_view text, const PValueReadOptions& options) {
  const Input input = Classify(text, options);
  std::vector<double> values;
  switch (input.shape) {
    case Shape::Empty:
      Fail("the input holds no p-values.");
    case Shape::Plain: {
      if (options.column) FailNoColumns();
      for (PValueRow& row : ReadPlain(input.text, input.mark)) {
        values.insert(values.end(), row.pValues.begin(), row.pValues.end());
      }
      FailCount(values.size(), "the input");
      return values;
    }
    case Shape::Table:
      break;
  }
  const Table table = ReadTable(input, options);
  const std::vector<std::string>& names = table.names();
  const std::size_t column = options.column ? ResolveColumn(names, *options.column) : DefaultColumn(names);
  std::string scratch;
  table.ForEachRecord(
      [&](const Record& record) { TakeCell(table, CellOf(record, column), column, input.mark, scratch, values); });
  FailCount(values.size(), ColumnLabel(column, names));
  return values;
}

PValueRows ReadPValueRows(std::string_view text, const PValueReadOptions& options) {
  const Input input = Classify(text, options);
  PValueRows result;
  switch (input.shape) {
    case Shape::Empty:
      Fail("the input holds no p-values.");
    case Shape::Plain:
      if (!options.columns.empty() || options.id) FailNoColumns();
      result.rows = ReadPlain(input.text, input.mark);
      if (result.rows.empty()) Fail("the input holds no p-values.");
      return result;
    case Shape::Table:
      break;
  }
  const Table table = ReadTable(input, options);
  const std::vector<std::string>& names = table.names();
  // Past every column when no id is asked, so that no column equals it.
  const std::size_t id = options.id ? ResolveColumn(names, *options.id) : names.size();
  const bool byContent = options.columns.empty();
  std::vector<std::size_t> candidates;
  for (const std::string& choice : options.columns) {
    const std::size_t column = ResolveColumn(names, choice);
    if (std::find(candidates.begin(), candidates.end(), column) != candidates.end()) {
      Fail(ColumnLabel(column, names) + " is chosen twice.");
    }
    candidates.push_back(column);
  }
  if (byContent) {
    for (std::size_t column = 0; column < names.size(); ++column) {
      if (!names[column].empty() && column != id) candidates.push_back(column);
    }
  }

  // One pass reads every candidate column. Chosen by content, a column is
  // dropped at its first text cell, so its bad numbers before that must not
  // fail the read: the first bad cell of each column waits until the pass
  // has settled which columns stay.
  struct Deferred {
    std::size_t record = SIZE_MAX;
    std::size_t line = 0;
    CellStatus status = CellStatus::Value;
    std::string token;
  };
  const std::size_t width = candidates.size();
  std::vector<bool> dropped(width, false);
  std::vector<Deferred> firstBad(width);
  // Fails at the first bad cell of the kept columns in file order: the
  // earliest record, then the leftmost column.
  const auto failAtFirstBad = [&] {
    std::size_t bad = width;
    for (std::size_t k = 0; k < width; ++k) {
      if (dropped[k] || firstBad[k].record == SIZE_MAX) continue;
      if (bad == width || firstBad[k].record < firstBad[bad].record ||
          (firstBad[k].record == firstBad[bad].record && candidates[k] < candidates[bad])) {
        bad = k;
      }
    }
    if (bad == width) return;
    const Deferred& first = firstBad[bad];
    Fail({first.line, candidates[bad] + 1, &names[candidates[bad]]}, Problem(first.status, first.token, input.mark));
  };
  std::string scratch;
  table.ForEachRecord([&](const Record& record) {
    PValueRow& row = result.rows.emplace_back();
    row.line = record.line;
    if (options.id) {
      const Field* cell = CellOf(record, id);
      row.id = cell != nullptr ? std::string(cell->text) : std::string();
    }
    // One slot per candidate, NaN for a missing cell, until the columns settle.
    row.pValues.reserve(width);
    for (std::size_t k = 0; k < width; ++k) {
      double value = std::numeric_limits<double>::quiet_NaN();
      const Field* cell = CellOf(record, candidates[k]);
      if (cell != nullptr && !dropped[k]) {
        const CellReading reading = ReadCell(cell->text, input.mark, scratch);
        const bool text = (cell->quoted && reading.status != CellStatus::Missing) ||
                          reading.status == CellStatus::NotANumber;
        if (byContent && text) {
          dropped[k] = true;
        } else if (reading.status == CellStatus::Value) {
          value = reading.value;
        } else if (reading.status != CellStatus::Missing) {
          if (firstBad[k].record == SIZE_MAX) {
            firstBad[k] = {result.rows.size() - 1, cell->line, reading.status, std::string(cell->text)};
          }
        }
      }
      row.pValues.push_back(value);
    }
    // Chosen by name, a column cannot be dropped later: the read fails at the
    // first record with a bad cell, before a later malformed record, as the
    // single set's read does.
    if (!byContent) failAtFirstBad();
  });

  for (std::size_t k = 0; k < width; ++k) {
    if (!dropped[k]) result.columnNames.push_back(names[candidates[k]]);
  }
  if (result.columnNames.empty()) {
    Fail("no column holds only numbers; choose the p-value columns with --columns (the header has: " +
         NameList(names) + ").");
  }
  failAtFirstBad();
  for (PValueRow& row : result.rows) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < width; ++k) {
      if (!dropped[k] && !std::isnan(row.pValues[k])) row.pValues[kept++] = row.pValues[k];
    }
    row.pValues.resize(kept);
  }
  return result;
}

}  // namespace parvolane
