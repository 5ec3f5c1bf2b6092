#include "data/csv_records.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "data/pvalue_file_error.h"

namespace parvolane {
namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// The first byte of data[i, n) that ends a bare field (the delimiter, LF or
// CR), or n. Eight bytes at a time: a table's fields are a score of bytes,
// and scanning them is most of the tokenizer's time. A byte b of word w is 0
// in w ^ (b * ones); the lowest byte flagged by (x - ones) & ~x & highs is
// the first zero byte (borrows only flag bytes above it), the first in
// memory on a little-endian machine.
std::size_t FindFieldEnd(const char* data, std::size_t i, std::size_t n, char delimiter) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t Ones = 0x0101010101010101;
    constexpr std::uint64_t Highs = 0x8080808080808080;
    const std::uint64_t delimiters = Ones * static_cast<unsigned char>(delimiter);
    const auto zeroBytes = [](std::uint64_t x) { return (x - Ones) & ~x & Highs; };
    for (; i + 8 <= n; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      const std::uint64_t stops =
          zeroBytes(word ^ delimiters) | zeroBytes(word ^ (Ones * '\n')) | zeroBytes(word ^ (Ones * '\r'));
      if (stops != 0) return i + static_cast<std::size_t>(std::countr_zero(stops) / 8);
    }
  }
  for (; i < n; ++i) {
    const char c = data[i];
    if (c == delimiter || c == '\n' || c == '\r') break;
  }
  return i;
}

[[noreturn]] void FailField(PValueFileErrorKind kind, std::size_t line, std::size_t number,
                            const std::vector<std::string>* names) {
  PValueFileErrorDetails details;
  details.kind = kind;
  details.line = line;
  details.column = number;
  if (names != nullptr) details.header = *names;
  throw PValueFileError(std::move(details));
}

}  // namespace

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

bool CsvRecord::Empty() const {
  return std::all_of(fields.begin(), fields.end(), [](const CsvField& f) { return f.text.empty(); });
}

bool CsvRecords::Next(CsvRecord& record, const std::vector<std::string>* names) {
  input_.Consume(pendingBytes_);
  line_ += pendingLines_;
  pendingBytes_ = 0;
  pendingLines_ = 0;
  for (;;) {
    const std::string_view view = input_.View();
    if (view.empty()) {
      if (!input_.Fill()) return false;
      continue;
    }
    if (Parse(view, input_.Ended(), record, names) == Attempt::Read) return true;
    // At the end of the input the next attempt knows it and finishes.
    input_.Fill();
  }
}

void CsvRecords::Unread() {
  pendingBytes_ = 0;
  pendingLines_ = 0;
}

// Reads one record from the start of view. Short of atEnd, a record that
// reaches the end of view may go on (a field, a quote that may be doubled,
// a CR that may precede an LF): then nothing is decided and the caller
// comes back with more. Errors are raised only on bytes already final.
CsvRecords::Attempt CsvRecords::Parse(std::string_view view, bool atEnd, CsvRecord& record,
                                      const std::vector<std::string>* names) {
  const char* const data = view.data();
  const std::size_t n = view.size();
  const char delimiter = delimiter_;
  const auto isBlank = [delimiter](char c) { return c == ' ' || (c == '\t' && delimiter != '\t'); };
  // The length of the line end at i, or 0 when it is a CR whose LF may follow.
  const auto lineEnd = [&](std::size_t i) -> std::size_t {
    if (data[i] == '\n') return 1;
    if (i + 1 < n) return data[i + 1] == '\n' ? 2 : 1;
    return atEnd ? 1 : 0;
  };

  record.line = line_;
  record.unescaped.clear();
  // Fields are written over those of the last record and the vector cut to
  // their number at the end: a push_back per field costs a fifth of the
  // reading of a large table.
  std::vector<CsvField>& fields = record.fields;
  std::size_t count = 0;
  const auto add = [&fields, &count](const CsvField& field) {
    if (count == fields.size()) fields.resize(2 * count + 8);
    fields[count++] = field;
  };
  std::size_t pos = 0;
  std::size_t lines = 0;
  for (std::size_t number = 1;; ++number) {
    const std::size_t start = pos;
    const std::size_t fieldLine = line_ + lines;
    while (pos < n && isBlank(data[pos])) ++pos;
    if (pos == n && !atEnd) return Attempt::NeedMore;
    if (pos == n || data[pos] != '"') {
      const std::size_t i = FindFieldEnd(data, pos, n, delimiter);
      if (i == n && !atEnd) return Attempt::NeedMore;
      pos = i;
      add({TrimBlanks(view.substr(start, pos - start)), fieldLine, false});
    } else {
      const std::size_t contentStart = ++pos;
      bool escapes = false;
      for (;;) {
        if (pos == n) {
          if (!atEnd) return Attempt::NeedMore;
          FailField(PValueFileErrorKind::UnclosedQuote, fieldLine, number, names);
        }
        const char c = data[pos];
        if (c == '"') {
          if (pos + 1 == n && !atEnd) return Attempt::NeedMore;
          if (pos + 1 < n && data[pos + 1] == '"') {
            escapes = true;
            pos += 2;
            continue;
          }
          break;
        }
        if (IsLineEnd(c)) {
          const std::size_t length = lineEnd(pos);
          if (length == 0) return Attempt::NeedMore;
          pos += length;
          ++lines;
        } else {
          ++pos;
        }
      }
      std::string_view content = view.substr(contentStart, pos - contentStart);
      ++pos;
      while (pos < n && isBlank(data[pos])) ++pos;
      if (pos == n && !atEnd) return Attempt::NeedMore;
      if (pos != n && data[pos] != delimiter && !IsLineEnd(data[pos])) {
        FailField(PValueFileErrorKind::TextAfterQuote, line_ + lines, number, names);
      }
      if (escapes) {
        std::string& plain = record.unescaped.emplace_back();
        for (std::size_t i = 0; i < content.size(); ++i) {
          plain += content[i];
          if (content[i] == '"') ++i;
        }
        content = plain;
      }
      add({TrimBlanks(content), fieldLine, true});
    }
    if (pos < n && data[pos] == delimiter) {
      ++pos;
      continue;
    }
    if (pos < n) {
      const std::size_t length = lineEnd(pos);
      if (length == 0) return Attempt::NeedMore;
      pos += length;
      ++lines;
    }
    break;
  }
  fields.resize(count);
  pendingBytes_ = pos;
  pendingLines_ = lines;
  return Attempt::Read;
}

bool TextLines::Next(std::string_view& text, std::size_t& line) {
  input_.Consume(pendingBytes_);
  pendingBytes_ = 0;
  for (;;) {
    const std::string_view view = input_.View();
    if (view.empty()) {
      if (!input_.Fill()) return false;
      continue;
    }
    const bool atEnd = input_.Ended();
    const auto end = std::find_if(view.begin(), view.end(), IsLineEnd);
    const std::size_t i = static_cast<std::size_t>(end - view.begin());
    std::size_t length = 0;
    if (i < view.size()) {
      if (view[i] == '\n') {
        length = 1;
      } else if (i + 1 < view.size()) {
        length = view[i + 1] == '\n' ? 2 : 1;
      } else if (atEnd) {
        length = 1;
      }
    }
    if (length == 0 && !atEnd) {
      input_.Fill();
      continue;
    }
    text = view.substr(0, i);
    line = line_++;
    pendingBytes_ = i + length;
    return true;
  }
}

}  // namespace parvolane
