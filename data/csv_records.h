#pragma once

// The records of a p-value file with their positions: the "record" rule of
// the grammar in data/pvalue_reader.h for a table (fields, quotes that may
// span lines, the delimiter), and the "line" rule for a plain list. Both read
// from an InputBuffer and ask it for more when a record runs past what it
// holds, reading that record again from its start; what they return views
// the buffer and stays valid until the next call.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "data/input_buffer.h"

namespace parvolane {

// s without the spaces and tabs at either end. Inline: it runs for every
// field of a table.
inline std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The delimiter of a table whose header line (up to its first line end,
// quotes or not) is header: a tab if it holds one outside quotes, else ";"
// with decimalComma or when it holds ";" and no ",", else ",".
//   "gene\tp" -> '\t', "gene;p" -> ';', "\"a;b\",p" -> ','
char ChooseDelimiter(std::string_view header, bool decimalComma);

struct CsvField {
  std::string_view text;  // trimmed of blanks, quotes removed, "" unescaped
  std::size_t line = 0;   // where the field starts
  bool quoted = false;
};

// One record's fields, reused from record to record so that reading a large
// table allocates nothing per record.
struct CsvRecord {
  std::size_t line = 0;  // where the record starts
  std::vector<CsvField> fields;
  std::deque<std::string> unescaped;  // a deque: growing it never moves the texts fields view

  // True when every field is empty, quoted or not: such a record is skipped
  // like a blank line.
  bool Empty() const;
};

class CsvRecords {
 public:
  // Reads records from the start of input's View(), the first of them on
  // line, fields separated by delimiter.
  CsvRecords(InputBuffer& input, std::size_t line, char delimiter)
      : input_(input), line_(line), delimiter_(delimiter) {}

  // Reads the next record into record; false at the end of the input.
  // names are the header's, for the positions of errors; null while the
  // header itself is read. Raises PValueFileError for a quoted field not closed
  // before the end of the input or text after a closing quote.
  bool Next(CsvRecord& record, const std::vector<std::string>* names);

  // Puts back the record the last Next read, so that the next call reads it
  // again (with other names, say).
  void Unread();

  // The line where the next record starts.
  std::size_t line() const { return line_ + pendingLines_; }
  // The offset in the input where the next record starts.
  std::uint64_t offset() const { return input_.Offset() + pendingBytes_; }

 private:
  enum class Attempt { Read, NeedMore };
  Attempt Parse(std::string_view view, bool atEnd, CsvRecord& record, const std::vector<std::string>* names);

  InputBuffer& input_;
  std::size_t line_;              // where the record after the consumed bytes starts
  char delimiter_;
  std::size_t pendingBytes_ = 0;  // the last record's bytes, consumed at the next call
  std::size_t pendingLines_ = 0;  // the line ends in them
};

// The lines of a plain list, each without its end (LF, CR LF or a lone CR).
class TextLines {
 public:
  TextLines(InputBuffer& input, std::size_t line) : input_(input), line_(line) {}

  // Reads the next line into text and its number into line; false at the
  // end of the input (a text that ends with a line end has no empty line
  // after it).
  bool Next(std::string_view& text, std::size_t& line);

 private:
  InputBuffer& input_;
  std::size_t line_;              // the number of the next line
  std::size_t pendingBytes_ = 0;  // the last line and its end, consumed at the next call
};

}  // namespace parvolane
