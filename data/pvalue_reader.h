#pragma once

// The reader of observed p-value files: a plain list of numbers, or a CSV/TSV
// table with a header row as R's write.csv, pandas' to_csv and spreadsheet
// programs write it. The caller passes a whole text, or a stream or read
// function that PValueRowReader pulls from in blocks; the reader never opens
// files and never looks at the locale or the process-wide decimalMark.
//
// Grammar (EBNF; "mark" is "." or, with decimalComma, ","):
//
//   input     = [ BOM ] , { line } ;               BOM = EF BB BF, skipped
//   line      = text , ( LF | CR LF | CR | end of input ) ;
//   -- the shape is decided by the first line that holds more than spaces and
//   -- tabs: when every plain token of it is a number, "NA" or a non-finite
//   -- word, the input is PLAIN; otherwise that line is the HEADER of a TABLE.
//   plain     = { separator | token } ;            a token: a longest run of other bytes
//   separator = " " | TAB | VT | FF | LF | CR | ";" | "," (not with decimalComma) ;
//   token     = cell ;                             no quotes in plain text
//   table     = header , { record } ;              header = record; blank lines skipped
//   record    = field , { delimiter , field } , line end ;
//   field     = { blank } , ( quoted | bare ) , { blank } ;
//   quoted    = '"' , { any byte but '"' | '""' } , '"' ;   may span lines
//   bare      = { any byte but delimiter, '"' at its start, LF, CR } ;
//   blank     = " " | TAB (unless TAB is the delimiter) ;
//   delimiter = TAB if the header line holds one (outside quotes), else ";"
//               with decimalComma or when the header line holds ";" and no ",",
//               else "," ;
//   cell      = number | missing | nonfinite ;     blanks around it allowed
//   number    = [ "+" | "-" ] , ( digits , [ mark , [ digits ] ] | mark , digits ) ,
//               [ ( "e" | "E" ) , [ "+" | "-" ] , digits ] ;
//   missing   = "NA" | "" ;                        quoted or not
//   nonfinite = [ "+" | "-" ] , ( "nan" | "inf" | "infinity" ) ;   any case
//
// Values. A number is read with std::from_chars after the mark is mapped to
// ".", so it is the binary64 nearest to the decimal text whatever the locale;
// a value that underflows is 0, and "-0" reads as +0. A p-value must lie in
// [0, 1]: a negative number (other than a zero), a number above 1 (after
// rounding: "1.00000000000000001" reads as 1) and a non-finite word are
// errors. A missing cell is dropped, never read as 0.
//
// Tables. Header names are the header's fields with the quotes removed and
// spaces trimmed. A record with fewer fields than the header has missing
// cells at its end; one with more is an error, except that when the first
// record has exactly one field more than the header, the header is taken to
// lack the row-names column (R's write.table writes it so) and an unnamed
// first column is added. A record whose fields are all empty is skipped like
// a blank line. A column is chosen by a column text: its name (exact match
// after trimming spaces and one pair of surrounding quotes; two columns of
// that name are an error), or, when no header name equals the text and it is
// made of digits only, its 1-based number. Cells of a chosen column may be
// quoted ("0.5" reads as 0.5).
//
// Positions. Lines are numbered from 1 over the whole text, blank lines
// included; CR LF and a lone CR end one line each. In plain text "column" is
// the 1-based character column of the token's first character (a tab counts
// one, the skipped BOM none; what precedes a bad token on its line is ASCII,
// so this is also its byte offset plus one). In a table it is
// the 1-based field number followed by the header name in quotes; a cell's
// line is the line where its field starts.
//
// Errors are PValueFileError (data/pvalue_file_error.h), an InputError that
// carries its kind and values, so that a front end can word it its own way
// (the companion names its options in cli/input_messages.h). Every what() is
// one sentence ending in ".", the position first when there is one, with no
// line break in it and no option of any front end:
//   line L, column C: "TOKEN" is not a number.                   (plain text)
//   line L, column C ("NAME"): "TOKEN" is not a number.          (table)
//   ... "0,5" is not a number ("," is not the decimal mark here).
//   ... "0.5" is not a number (the decimal mark here is ",").
//   ... "TOKEN" is not a p-value: it is below 0.
//   ... "TOKEN" is not a p-value: it is above 1.
//   ... "TOKEN" is not a p-value: it is not a finite number.
//   ... "TOKEN" is not a -log10 p-value: it is negative.   (scale NegLog10)
//   ... "TOKEN" is not an ln p-value: it is positive.      (scale Ln)
//   line L, column C ("NAME"): the quoted field is not closed before the end of the input.
//   line L, column C ("NAME"): unexpected text after the closing quote.
//   line L: the record has N fields, but the header has M.
//   the input holds no p-values.
//   the input holds only 1 p-value; at least 2 are needed.
//   column C ("NAME") holds no p-values.
//   column C ("NAME") holds only 1 p-value; at least 2 are needed.
//   the table has a header but no records.
//   there is no column named "X"; the header has: "a", "b".
//   there is no column N; the header has M columns: "a", "b".
//   the column name "X" is ambiguous: it names columns 2 and 5.
//   the table has several columns and none is named p, pvalue, p.value,
//     p_value or pval, so the p-value column must be chosen (the header
//     has: "a", "b").
//   columns 2 ("p") and 3 ("pval") both look like p-values, so one must be chosen.
//   no column holds only numbers, so the p-value columns must be chosen
//     (the header has: "a", "b").
//   column C ("NAME") is chosen twice.
//   the input is a plain list without a header row, so it has no columns
//     to choose from.
// TOKEN is the cell's text trimmed of spaces, cut to 40 characters ("..."
// added) and with control characters written as \n, \r, \t or \xHH; a header
// list shows at most 20 names, then ", ...".

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "data/input_buffer.h"
#include "data/cell.h"
#include "data/pvalue_file_error.h"

namespace parvolane {

struct PValueReadOptions {
  bool decimalComma = false;          // "," is the decimal mark and never a separator
  std::optional<std::string> column;  // ReadPValues: the p-value column of a table
  std::vector<std::string> columns;   // ReadPValueRows: the study columns (empty: default)
  std::optional<std::string> id;      // ReadPValueRows: a column echoed with each row
  // The values as p, -log10 p or ln p (CellReader): read and checked on
  // that scale, returned as given.
  PValueScale scale = PValueScale::P;
};

// Returns the p-values of text in file order, missing values dropped. For a
// table the column is options.column, else the one column with a name (an
// unnamed column holds row names), else the one column named p, pvalue,
// p.value, p_value or pval in any case.
// Raises: PValueFileError for any bad token, a missing or ambiguous column, a
// column option with plain text, and fewer than 2 p-values.
//   "0.01 0.2\n3e-4"                         -> {0.01, 0.2, 0.0003}
//   "\"\",\"p\"\n\"1\",0.04\n\"2\",NA\n\"3\",1E-8\n" -> {0.04, 1e-08}
//   "gene;p\nA;0,5\nB;0,25\n" (decimalComma) -> {0.5, 0.25}
//   "0.5 1.5"                                -> PValueFileError
//     "line 1, column 5: "1.5" is not a p-value: it is above 1."
std::vector<double> ReadPValues(std::string_view text, const PValueReadOptions& options = {});

// One record of a table (or one line of a plain list) read as its own set
// of p-values.
struct PValueRow {
  std::size_t line = 0;               // the line where the record starts
  std::optional<std::string> id;      // the id column's cell text, when options.id is set
  std::vector<double> pValues;        // the chosen columns' values, missing cells dropped
};

struct PValueRows {
  std::vector<std::string> columnNames;  // header names of the chosen columns (empty for plain text)
  std::vector<PValueRow> rows;
};

// How far a reader of rows reads ahead to settle the default study columns:
// the records that start within the first `bytes` bytes of the input, at
// most `records` of them. Small values serve the tests.
struct RowLookAhead {
  std::size_t records = 10'000;
  std::uint64_t bytes = std::uint64_t{1} << 20;
};

// Reads a p-value file as rows, record by record, in bounded memory.
//
// The columns are options.columns, or by default every named column other
// than the id column whose non-missing cells are all unquoted numbers or
// non-finite words (so a study column with a bad value is chosen and
// reported, and quoted text such as R's row names is not). A plain list
// gives one row per line that holds a token. A row may hold fewer than 2
// p-values (even none); the caller says so.
//
// Memory. The input is read in blocks (1 MiB unless told); the reader holds
// one block, the record being read (a quoted field may span lines and
// blocks; a record longer than a block is held whole) and the look-ahead
// below, whatever the number of rows.
//
// The look-ahead, and what it promises. With options.columns the columns
// are known from the header and every record is read as it comes. By
// default the study columns are settled on the look-ahead (RowLookAhead: the
// records that start within the first 1 MiB, at most 10,000 of them), which
// the constructor reads and holds: a column with a text cell in it is
// dropped, a bad number in it fails the read only if its column is kept (at
// the first such cell in file order), and a record with too many fields in
// it fails the read before any bad cell. Past the look-ahead the kept
// columns are read as if given by options.columns: a quoted number reads as
// its value, any other text fails the read at its line, and no column is
// dropped any more. An input whose records all lie within the look-ahead
// therefore reads exactly as its whole text would be judged. A longer one
// differs only about a column whose first text cell comes after the
// look-ahead, which the whole text would drop: that cell fails the read at
// its line if it is no number, and reads as a value if it is a quoted one;
// a bad number of that column within the look-ahead fails the read; and a
// record with too many fields after the look-ahead is reported after the
// bad cells of the look-ahead.
//
// Errors are PValueFileError, with positions, raised by the constructor
// (the header, the choice of columns, the look-ahead) or by Next (the first
// bad record after them, in file order; for a plain list without a token,
// "the input holds no p-values." at its end). Rows given before an error
// stay given: a caller that must not act on part of a file holds them until
// Next returns false. A stream that fails raises FileError "the p-value
// input cannot be read." with no path (the caller knows the file's name).
//   "gene\ts1\ts2\nA\t0.5\t0.25\n" (id "gene")
//     -> columnNames() {"s1", "s2"}; Next: {2, "A", {0.5, 0.25}}, then false
class PValueRowReader {
 public:
  // Reads text, which the caller keeps until the reader is done.
  PValueRowReader(std::string_view text, const PValueReadOptions& options, RowLookAhead lookAhead = {});
  // Reads in, a block at a time.
  PValueRowReader(std::istream& in, const PValueReadOptions& options, RowLookAhead lookAhead = {},
                  std::size_t blockSize = InputBuffer::DefaultBlockSize);
  // Reads what read gives, a block at a time (see InputBuffer::ReadBytes).
  PValueRowReader(InputBuffer::ReadBytes read, const PValueReadOptions& options, RowLookAhead lookAhead = {},
                  std::size_t blockSize = InputBuffer::DefaultBlockSize);
  ~PValueRowReader();
  PValueRowReader(const PValueRowReader&) = delete;
  PValueRowReader& operator=(const PValueRowReader&) = delete;

  // Header names of the chosen columns, in the order of each row's values
  // (empty for a plain list).
  const std::vector<std::string>& columnNames() const;

  // Reads the next row into row, reusing its storage; false after the last.
  bool Next(PValueRow& row);

 private:
  class Reading;
  friend std::vector<double> ReadPValues(std::string_view text, const PValueReadOptions& options);
  PValueRowReader(std::unique_ptr<InputBuffer> input, std::unique_ptr<Reading> reading);

  std::unique_ptr<InputBuffer> input_;
  std::unique_ptr<Reading> reading_;
};

// Returns every record of text as a row, in file order: PValueRowReader
// over text, with its default look-ahead, its rows collected. Raises:
// PValueFileError for the first bad cell of the chosen columns in file
// order (the whole read fails). By default, within the look-ahead, a bad
// number in a column that a later text cell drops is no error, and a record
// with too many fields is reported before any bad cell. Also for a missing,
// ambiguous or repeated column, no numeric column, a column option with
// plain text, an empty input or a table without records.
//   "gene,s1,s2\nA,0.01,0.2\nB,,0.03\n" (id "gene")
//     -> columns {"s1", "s2"}, rows {2, "A", {0.01, 0.2}}, {3, "B", {0.03}}
//   "0.1 0.2\n\n0.3\n" -> rows {1, -, {0.1, 0.2}}, {3, -, {0.3}}
PValueRows ReadPValueRows(std::string_view text, const PValueReadOptions& options = {});

}  // namespace parvolane
