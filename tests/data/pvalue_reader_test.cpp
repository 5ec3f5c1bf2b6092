/*
 * Checks the p-value reader through its two whole-text calls, ReadPValues (one flat set of values)
 * and ReadPValueRows (one set per record), and through the streaming PValueRowReader. Most tests
 * are tables of cases. Each case pairs input text and options with either the expected doubles,
 * compared by bit pattern, or the exact PValueFileError message, line and column. One table also
 * checks the structured details a front end would word. The streaming tests turn any result or
 * error into text with Outcome, so a read in small blocks can be compared with a whole-text read
 * of the same input.
 */
#include "data/pvalue_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/errors.h"
#include "data/pvalue_file_error.h"
#include "tests/expect_error.h"

namespace parvolane {
namespace {

// Maps each double to its 64-bit pattern with bit_cast, so a comparison tells 0.0 from -0.0 and
// values one ulp apart apart, which operator== on doubles would not do for the zeros.
std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits;
  for (const double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  return bits;
}

// Expected values are C++ literals: the compiler's own correctly rounded
// reading of the same decimal text, compared by bit pattern.
void ExpectValues(const std::vector<double>& got, const std::vector<double>& expected, const char* name) {
  // Comparing whole vectors also checks the count and the order of the values, not just the values
  // themselves.
  EXPECT_EQ(Bits(got), Bits(expected)) << name;
}

// Sets only decimalComma and the single value-column choice; columns and id keep their defaults. A
// column of std::nullopt leaves the choice to the reader.
PValueReadOptions Options(bool decimalComma, std::optional<std::string> column = std::nullopt) {
  PValueReadOptions options;
  options.decimalComma = decimalComma;
  options.column = std::move(column);
  return options;
}

// f must throw exactly PValueFileError with this message and position.
void ExpectInputError(const std::function<void()>& f, const std::string& message, std::size_t line,
                      std::size_t column, const char* name) {
  // Tags every failure raised below, including those inside ExpectError, with the case name.
  SCOPED_TRACE(name);
  // When e holds nothing, f did not throw the expected error, so there is nothing whose position
  // could be checked.
  const auto e = ExpectError<PValueFileError>(f, message);
  if (!e) return;
  // Positions count from 1; the cases use 0 for errors about the whole input, such as "the input
  // holds no p-values."
  EXPECT_EQ(e->line(), line);
  EXPECT_EQ(e->column(), column);
  // One route for every error of the program: the reader's are Errors too.
  EXPECT_NE(dynamic_cast<const Error*>(&*e), nullptr);
}

TEST(PValueReader, HeaderExamplesHold) {
  // Whitespace and newlines both separate values in a plain list.
  ExpectValues(ReadPValues("0.01 0.2\n3e-4"), {0.01, 0.2, 0.0003}, "plain");
  // The unnamed first column of row numbers is not taken as p-values, and NA is skipped rather
  // than reported.
  ExpectValues(ReadPValues("\"\",\"p\"\n\"1\",0.04\n\"2\",NA\n\"3\",1E-8\n"), {0.04, 1e-08}, "write.csv");
  ExpectValues(ReadPValues("gene;p\nA;0,5\nB;0,25\n", Options(true)), {0.5, 0.25}, "decimal comma");
  // Column 5 is the 1-based position of "1.5" in "0.5 1.5": four characters come before it.
  ExpectInputError([] { ReadPValues("0.5 1.5"); }, "line 1, column 5: \"1.5\" is not a p-value: it is above 1.", 1, 5,
                   "above one");

  PValueReadOptions withId;
  withId.id = "gene";
  const PValueRows table = ReadPValueRows("gene,s1,s2\nA,0.01,0.2\nB,,0.03\n", withId);
  EXPECT_EQ(table.columnNames, (std::vector<std::string>{"s1", "s2"}));
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0].line, 2u);
  EXPECT_EQ(table.rows[0].id, "A");
  ExpectValues(table.rows[0].pValues, {0.01, 0.2}, "row A");
  EXPECT_EQ(table.rows[1].line, 3u);
  EXPECT_EQ(table.rows[1].id, "B");
  ExpectValues(table.rows[1].pValues, {0.03}, "row B");

  const PValueRows plain = ReadPValueRows("0.1 0.2\n\n0.3\n");
  EXPECT_TRUE(plain.columnNames.empty());
  ASSERT_EQ(plain.rows.size(), 2u);
  EXPECT_EQ(plain.rows[0].line, 1u);
  EXPECT_FALSE(plain.rows[0].id.has_value());
  ExpectValues(plain.rows[0].pValues, {0.1, 0.2}, "plain line 1");
  EXPECT_EQ(plain.rows[1].line, 3u);
  ExpectValues(plain.rows[1].pValues, {0.3}, "plain line 3");
}

// One input for ReadPValues. column names the value column or gives its 1-based number. expected
// lists the values in file order, with missing cells (NA, empty) left out.
struct SetCase {
  const char* name;
  const char* text;
  bool decimalComma;
  std::optional<std::string> column;
  std::vector<double> expected;
};

// The cases cover headers with quoted fields, an unnamed row-name or index column, a BOM, CR LF
// and lone CR line ends, decimal commas, a column chosen by name or number, and plain lists with
// mixed separators. A first line with a word becomes a header.
TEST(PValueReader, ReadsTheShapesOfCommonWriters) {
  const SetCase cases[] = {
      // R: write.csv(data.frame(gene, p)) quotes the header, the row names
      // (an unnamed first column) and the text; NA is R's missing value.
      {"R write.csv with row names and NA", "\"\",\"gene\",\"p\"\n\"1\",\"A\",0.012\n\"2\",\"B\",NA\n\"3\",\"C\",1.2e-08\n",
       false, std::nullopt, {0.012, 1.2e-08}},
      {"R write.csv single named column beside row names", "\"\",\"x\"\n\"1\",0.5\n\"2\",0.25\n", false, std::nullopt,
       {0.5, 0.25}},
      // R: write.table(sep = "\t") leaves the row names' column out of the header.
      {"R write.table header one field short", "\"s1\"\t\"s2\"\n\"1\"\t0.1\t0.2\n\"2\"\t0.3\tNA\n\"3\"\t0.5\t0.6\n",
       false, "s2", {0.2, 0.6}},
      // pandas: to_csv writes the unnamed index first and NaN as an empty cell.
      {"pandas to_csv with index and empty cell", ",gene,pvalue\n0,A,0.01\n1,B,\n2,C,5e-05\n", false, std::nullopt,
       {0.01, 5e-05}},
      {"pandas to_csv without index", "gene,P.Value\nA,0.01\nB,0.2\n", false, std::nullopt, {0.01, 0.2}},
      {"spreadsheet CR LF, BOM and a trailing empty record", "\xEF\xBB\xBFgene,p\r\nA,0.5\r\nB,0.04\r\n,\r\n", false,
       std::nullopt, {0.5, 0.04}},
      {"French spreadsheet with decimal comma", "\xEF\xBB\xBFg\xC3\xA8ne;p\r\nA;0,5\r\nB;1,2E-08\r\nC;\r\n", true,
       std::nullopt, {0.5, 1.2e-08}},
      {"semicolon table with point decimals", "gene;p\nA;0.3\nB;0.7\n", false, std::nullopt, {0.3, 0.7}},
      {"TSV with spaces around cells", "gene\tp\nA\t 0.3 \nB\t0.7\n", false, std::nullopt, {0.3, 0.7}},
      {"TSV cell holding a comma under decimal comma", "gene\tp\nA\t0,3\nB\t0,7\n", true, std::nullopt, {0.3, 0.7}},
      {"quoted fields with delimiters, newlines and quotes",
       "\"gene name\",\"p\"\n\"A, the first\",0.1\n\"B\nsecond line\",0.2\n\"C \"\"quoted\"\"\",0.3\n", false,
       std::nullopt, {0.1, 0.2, 0.3}},
      {"quoted numbers in a chosen column", "\"id\",\"p\"\n\"a\",\"0.5\"\n\"b\",\" 0.25 \"\n", false, "p",
       {0.5, 0.25}},
      {"blank lines inside a single-column table", "p\n\n0.1\n   \n\n0.2\n\n", false, std::nullopt, {0.1, 0.2}},
      {"single column without a preferred name", "score\n0.1\n0.2\n", false, std::nullopt, {0.1, 0.2}},
      {"lone CR line ends", "p\r0.1\r0.2\r", false, std::nullopt, {0.1, 0.2}},
      {"column by number", "a,b\n0.1,0.2\n0.3,0.4\n", false, "2", {0.2, 0.4}},
      {"digits name a column before they number one", "\"2\",\"1\"\n0.1,0.2\n0.3,0.4\n", false, "1", {0.2, 0.4}},
      {"column text trimmed of spaces and quotes", "gene , p \nA,0.1\nB,0.2\n", false, " \"p\" ", {0.1, 0.2}},
      {"short record leaves a missing cell", "a,b,p\nx,0.1,0.2\ny,0.3\nz,0.4,0.5\n", false, "p", {0.2, 0.5}},
      {"preferred name in any case", "gene,PVAL,n\nA,0.1,5\nB,0.2,7\n", false, std::nullopt, {0.1, 0.2}},
      {"plain text with mixed separators", "0.1, 0.2;0.3\t0.4\n\n0.5 ,, 0.6\r\n0.7\r0.8", false, std::nullopt,
       {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}},
      {"plain text with NA", "0.1 NA 0.2\nNA\n", false, std::nullopt, {0.1, 0.2}},
      {"plain text under decimal comma", "0,1; 0,2\n0,3 0,4\n", true, std::nullopt, {0.1, 0.2, 0.3, 0.4}},
      {"plain text after BOM and blank lines", "\xEF\xBB\xBF\n  \n0.5\n0.25\n", false, std::nullopt, {0.5, 0.25}},
      {"scientific notation and short forms", "1.2e-08 5E-3 .5 1. +0.25 1E+0 0e5 0.0", false, std::nullopt,
       {1.2e-08, 0.005, 0.5, 1, 0.25, 1, 0, 0}},
      {"a first line with a word is a header", "0.5 x\n0.1\n0.2\n", false, std::nullopt, {0.1, 0.2}},
      {"a first line of numbers and NA is data", "NA 0.5\n0.1\n", false, std::nullopt, {0.5, 0.1}},
      {"negative zero reads as positive zero", "-0 -0.000e-3", false, std::nullopt, {0.0, 0.0}},
  };
  // Every case is read separately with fresh options, so no case can change another's outcome.
  for (const auto& c : cases) ExpectValues(ReadPValues(c.text, Options(c.decimalComma, c.column)), c.expected, c.name);
}

// Each decimal text against the binary64 nearest to it, written in
// hexadecimal so that no decimal reading takes part in the expectation.
TEST(PValueReader, ReadsTheNearestBinary64) {
  // Expected values are hexadecimal float literals, so each one is an exact binary64 with no
  // decimal rounding by the compiler.
  struct Case {
    const char* name;
    const char* text;
    double expected;
  } const cases[] = {
      {"0.1 to the nearest", "0.1", 0x1.999999999999ap-4},
      {"many digits just below the 0.1 midpoint", "0.1000000000000000055511151231257827", 0x1.999999999999ap-4},
      {"digits just above a midpoint round up", "0.10000000000000001942890293094023946", 0x1.999999999999bp-4},
      {"smallest subnormal", "4.9406564584124654e-324", 0x0.0000000000001p-1022},
      {"just above half the smallest subnormal", "2.4703282292062328e-324", 0x0.0000000000001p-1022},
      {"below half the smallest subnormal underflows to zero", "2.4703282292062327e-324", 0.0},
      {"far underflow", "1e-400", 0.0},
      {"largest below one", "0.99999999999999994", 0x1.fffffffffffffp-1},
      {"above one by less than half an ulp rounds to one", "1.00000000000000001", 1.0},
      {"decimal comma maps the mark", "1,5E-3", 0x1.89374bc6a7efap-10},
  };
  // Cases probe rounding at midpoints, in the subnormal range, at underflow, and just below and
  // just above one.
  for (const auto& c : cases) {
    // Only the last case holds a comma; it turns on decimal comma, and the value appended to it
    // uses the same mark.
    const bool comma = std::string(c.text).find(',') != std::string::npos;
    // The extra 0.5 keeps every input at two values, since a lone p-value is reported as too few
    // ("at least 2 are needed").
    const std::string text = std::string(c.text) + (comma ? " 0,5" : " 0.5");
    ExpectValues(ReadPValues(text, Options(comma)), {c.expected, 0.5}, c.name);
  }
}

// A line and column of 0 mean the error names no position. columnOption is the single value-column
// choice, named to keep it apart from the error's column.
struct ErrorCase {
  const char* name;
  const char* text;
  bool decimalComma;
  std::optional<std::string> columnOption;
  const char* message;
  std::size_t line;
  std::size_t column;
};

// Messages give the line and the 1-based column, and add the header name in parentheses when there
// is a header. Long tokens are cut after 40 characters, counted as characters, not bytes, and
// control bytes and newlines are shown escaped.
TEST(PValueReader, ReportsEachBadInputWithItsPosition) {
  const ErrorCase cases[] = {
      {"word in plain text", "0.1 0.2\n0.3 abc\n", false, std::nullopt,
       "line 2, column 5: \"abc\" is not a number.", 2, 5},
      {"UTF-8 token shown whole", "0.1\n0.2;\xC3\xA9;x\n", false, std::nullopt,
       "line 2, column 5: \"\xC3\xA9\" is not a number.", 2, 5},
      {"BOM takes no column", "\xEF\xBB\xBF" "0.1 5", false, std::nullopt,
       "line 1, column 5: \"5\" is not a p-value: it is above 1.", 1, 5},
      {"line counts CR LF once and lone CR", "0.1\r\n0.2\r0.3\n2", false, std::nullopt,
       "line 4, column 1: \"2\" is not a p-value: it is above 1.", 4, 1},
      {"garbage after a comma decimal", "gene;pval\nA;0,1\nB;0,5x\n", true, std::nullopt,
       "line 3, column 2 (\"pval\"): \"0,5x\" is not a number.", 3, 2},
      {"negative", "0.1 -0.2", false, std::nullopt, "line 1, column 5: \"-0.2\" is not a p-value: it is below 0.", 1,
       5},
      {"negative that underflows to -0", "0.1 -1e-400", false, std::nullopt,
       "line 1, column 5: \"-1e-400\" is not a p-value: it is below 0.", 1, 5},
      {"overflow beyond binary64", "0.5 1e400", false, std::nullopt,
       "line 1, column 5: \"1e400\" is not a p-value: it is above 1.", 1, 5},
      {"NaN", "0.5 NaN", false, std::nullopt, "line 1, column 5: \"NaN\" is not a p-value: it is not a finite number.",
       1, 5},
      {"signed infinity word", "0.5\n-inf", false, std::nullopt,
       "line 2, column 1: \"-inf\" is not a p-value: it is not a finite number.", 2, 1},
      {"Infinity in a table", "p\n0.5\nInfinity\n", false, std::nullopt,
       "line 3, column 1 (\"p\"): \"Infinity\" is not a p-value: it is not a finite number.", 3, 1},
      {"non-finite word keeps the first line plain", "NaN 0.5\n", false, std::nullopt,
       "line 1, column 1: \"NaN\" is not a p-value: it is not a finite number.", 1, 1},
      {"out-of-range number keeps the first line plain", "0.5, 7\n", false, std::nullopt,
       "line 1, column 6: \"7\" is not a p-value: it is above 1.", 1, 6},
      {"exponent without digits", "0.5\n0.1 5E", false, std::nullopt, "line 2, column 5: \"5E\" is not a number.", 2, 5},
      {"hexadecimal", "0.5\n0.1 0x1p-3", false, std::nullopt, "line 2, column 5: \"0x1p-3\" is not a number.", 2, 5},
      {"lone mark", "0.5\n0.1 .", false, std::nullopt, "line 2, column 5: \".\" is not a number.", 2, 5},
      {"empty input", "", false, std::nullopt, "the input holds no p-values.", 0, 0},
      {"only a BOM and blank lines", "\xEF\xBB\xBF\r\n  \t\n", false, std::nullopt, "the input holds no p-values.", 0,
       0},
      {"only NA", "NA NA\n", false, std::nullopt, "the input holds no p-values.", 0, 0},
      {"a single p-value", "0.5\n", false, std::nullopt, "the input holds only 1 p-value; at least 2 are needed.", 0,
       0},
      {"a single p-value in a column", "p\n0.5\nNA\n", false, std::nullopt,
       "column 1 (\"p\") holds only 1 p-value; at least 2 are needed.", 0, 0},
      {"an empty column", "id,p\na,\nb,NA\n", false, "p", "column 2 (\"p\") holds no p-values.", 0, 0},
      {"header without records", "gene,p\r\n\r\n", false, std::nullopt, "the table has a header but no records.", 0,
       0},
      {"missing column name", "gene,p\nA,0.1\n", false, "q",
       "there is no column named \"q\"; the header has: \"gene\", \"p\".", 0, 0},
      {"column number past the header", "gene,p\nA,0.1\n", false, "3",
       "there is no column 3; the header has 2 columns: \"gene\", \"p\".", 0, 0},
      {"column number zero", "p\n0.1\n", false, "0", "there is no column 0; the header has 1 column: \"p\".", 0, 0},
      {"ambiguous column name", "p,x,p\n0.1,0.2,0.3\n0.1,0.2,0.3\n", false, "p",
       "the column name \"p\" is ambiguous: it names columns 1 and 3.", 0, 0},
      {"quote not closed", "gene,p\n\"A,0.1\nB,0.2\n", false, std::nullopt,
       "line 2, column 1 (\"gene\"): the quoted field is not closed before the end of the input.", 2, 1},
      {"text after the closing quote", "gene,p\n\"A\"x,0.1\n", false, std::nullopt,
       "line 2, column 1 (\"gene\"): unexpected text after the closing quote.", 2, 1},
      {"unclosed quote in the header", "gene,\"p\n0.1\n", false, std::nullopt,
       "line 1, column 2: the quoted field is not closed before the end of the input.", 1, 2},
      {"first record too long", "gene,p\nA,0.1,0.2,0.3\n", false, std::nullopt,
       "line 2: the record has 4 fields, but the header has 2.", 2, 0},
      {"later record too long", "gene,p\nA,0.1\nB,0.2,0.3\n", false, std::nullopt,
       "line 3: the record has 3 fields, but the header has 2.", 3, 0},
      {"line of a field after a multi-line record", "id,p\n\"a\nb\",0.1\n\"c\",oops\n", false, std::nullopt,
       "line 4, column 2 (\"p\"): \"oops\" is not a number.", 4, 2},
      {"CR LF and a lone CR inside quotes count as line ends", "id,p\r\n\"a\r\nb\rc\",0.1\r\nd,0.2\r\ne,oops\r\n",
       false, std::nullopt, "line 6, column 2 (\"p\"): \"oops\" is not a number.", 6, 2},
      {"newline inside a quoted cell is escaped", "gene,p\nA,\"0.1\n2\"\n", false, std::nullopt,
       "line 2, column 2 (\"p\"): \"0.1\\n2\" is not a number.", 2, 2},
      {"long UTF-8 token cut after 40 characters, not bytes",
       "0.1\n\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "abcdefghijabcdefghijabcdefghij\xC3\xA9Z\n",
       false, std::nullopt,
       "line 2, column 1: \"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "abcdefghijabcdefghijabcdefghij...\" is not a number.",
       2, 1},
      {"long token cut after 40 characters", "0.1\nabcdefghijabcdefghijabcdefghijabcdefghijXYZ\n", false,
       std::nullopt, "line 2, column 1: \"abcdefghijabcdefghijabcdefghijabcdefghij...\" is not a number.", 2, 1},
      {"control byte escaped", "gene,p\nA,\"\x01\"\n", false, std::nullopt,
       "line 2, column 2 (\"p\"): \"\\x01\" is not a number.", 2, 2},
  };
  // Each case is read with ReadPValues alone. The expected position must match the error's line()
  // and column(), not only its text.
  for (const auto& c : cases) {
    ExpectInputError([&] { ReadPValues(c.text, Options(c.decimalComma, c.columnOption)); }, c.message, c.line, c.column,
                     c.name);
  }
}

// One input for ReadPValueRows. columns lists the value columns by name or 1-based number, and an
// empty list means the default choice. id is the id column, and rows give each expected line, id
// and value list.
struct RowsCase {
  const char* name;
  const char* text;
  std::vector<std::string> columns;
  std::optional<std::string> id;
  std::vector<std::string> columnNames;
  std::vector<PValueRow> rows;
};

// Each record yields its own set. Missing cells shrink that set, and the default choice drops
// columns that hold text or quoted values. A row keeps the line its record starts on, even when an
// earlier record spans several lines.
TEST(PValueReader, ReadsEachRowAsItsOwnSet) {
  const RowsCase cases[] = {
      {"missing cells give each row its own k",
       "gene,s1,s2,s3\nA,0.01,0.2,0.03\nB,,0.5,NA\nC,0.9,,\n",
       {},
       "gene",
       {"s1", "s2", "s3"},
       {{2, "A", {0.01, 0.2, 0.03}}, {3, "B", {0.5}}, {4, "C", {0.9}}}},
      {"R write.csv: row names and quoted text are not studies",
       "\"\",\"gene\",\"s1\",\"s2\"\n\"1\",\"A\",0.1,0.2\n\"2\",\"B\",NA,0.3\n",
       {},
       std::nullopt,
       {"s1", "s2"},
       {{2, std::nullopt, {0.1, 0.2}}, {3, std::nullopt, {0.3}}}},
      {"pandas: the unnamed integer index is not a study",
       ",s1,s2\n0,0.1,0.2\n1,0.3,\n2,,\n",
       {},
       std::nullopt,
       {"s1", "s2"},
       {{2, std::nullopt, {0.1, 0.2}}, {3, std::nullopt, {0.3}}, {4, std::nullopt, {}}}},
      {"a text cell drops a column whose earlier number was bad",
       "id,s1,s2\na,0.1,7\nb,0.2,x\n",
       {},
       std::nullopt,
       {"s1"},
       {{2, std::nullopt, {0.1}}, {3, std::nullopt, {0.2}}}},
      {"a quoted cell drops a column by default, values and all",
       "id,s1,s2,s3\na,0.1,0.5,0.3\nb,0.2,\"0.6\",\n",
       {},
       std::nullopt,
       {"s1", "s3"},
       {{2, std::nullopt, {0.1, 0.3}}, {3, std::nullopt, {0.2}}}},
      {"numeric id column left out of the default",
       "id,s1,s2\n101,0.1,0.2\n102,0.3,0.4\n",
       {},
       "id",
       {"s1", "s2"},
       {{2, "101", {0.1, 0.2}}, {3, "102", {0.3, 0.4}}}},
      {"explicit columns keep their order and mix names and numbers",
       "id,s1,s2,s3\na,0.1,0.2,0.3\n",
       {"4", "s1"},
       "1",
       {"s3", "s1"},
       {{2, "a", {0.3, 0.1}}}},
      {"quoted numbers are read in an explicit column",
       "id,s1,s2\na,\"0.1\",0.2\n",
       {"s1", "s2"},
       std::nullopt,
       {"s1", "s2"},
       {{2, std::nullopt, {0.1, 0.2}}}},
      {"multi-line record keeps its first line and shifts the next",
       "id,s1,s2\n\"a\nb\",0.1,0.2\nc,0.3,0.4\n",
       {},
       "id",
       {"s1", "s2"},
       {{2, "a\nb", {0.1, 0.2}}, {4, "c", {0.3, 0.4}}}},
      {"all-empty record skipped, a short one kept",
       "id,s1,s2\na,0.1,0.2\n,,\n\nb\nc,0.3\n",
       {},
       "id",
       {"s1", "s2"},
       {{2, "a", {0.1, 0.2}}, {5, "b", {}}, {6, "c", {0.3}}}},
      {"French spreadsheet rows",
       "\xEF\xBB\xBFg\xC3\xA8ne;s1;s2\r\nA;0,1;1,5E-3\r\nB;;0,5\r\n",
       {},
       "g\xC3\xA8ne",
       {"s1", "s2"},
       {{2, "A", {0.1, 0.0015}}, {3, "B", {0.5}}}},
      {"plain lines are rows, an NA line is an empty row",
       "0.1 0.2\n\n0.3\nNA\n",
       {},
       std::nullopt,
       {},
       {{1, std::nullopt, {0.1, 0.2}}, {3, std::nullopt, {0.3}}, {4, std::nullopt, {}}}},
  };
  // A fresh options object per case; only the fields the case names are set.
  for (const auto& c : cases) {
    PValueReadOptions options;
    // Only the French spreadsheet case contains a semicolon, so it is the one case read with
    // decimal comma.
    options.decimalComma = std::string(c.text).find(';') != std::string::npos;
    options.columns = c.columns;
    options.id = c.id;
    const PValueRows got = ReadPValueRows(c.text, options);
    EXPECT_EQ(got.columnNames, c.columnNames) << c.name;
    // ASSERT ends the test on a count mismatch, which keeps the index below within both vectors,
    // but skips the later cases.
    ASSERT_EQ(got.rows.size(), c.rows.size()) << c.name;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(got.rows[i].line, c.rows[i].line) << c.name << ", row " << i;
      EXPECT_EQ(got.rows[i].id, c.rows[i].id) << c.name << ", row " << i;
      ExpectValues(got.rows[i].pValues, c.rows[i].pValues, c.name);
    }
  }
}

// A single bad cell or long record anywhere fails the whole read, and no rows are returned. The
// error is the first fault in file order, and which fault comes first depends on whether the
// columns were chosen.
TEST(PValueReader, RowsFailAsAWhole) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> columns;
    std::optional<std::string> id;
    const char* message;
    std::size_t line;
    std::size_t column;
  } const cases[] = {
      {"bad cell in the last row", "id,s1,s2\na,0.1,0.2\nb,0.3,1.2\n", {}, "id",
       "line 3, column 3 (\"s2\"): \"1.2\" is not a p-value: it is above 1.", 3, 3},
      {"the first bad cell in file order, not in column order", "id,s1,s2\na,0.1,2\nb,3,0.2\n", {}, std::nullopt,
       "line 2, column 3 (\"s2\"): \"2\" is not a p-value: it is above 1.", 2, 3},
      {"leftmost bad cell of a record among explicit columns", "id,s1,s2\na,0.1,0.2\nb,-1,2\n", {"s2", "s1"},
       std::nullopt, "line 3, column 2 (\"s1\"): \"-1\" is not a p-value: it is below 0.", 3, 2},
      {"explicit column: a bad cell before a long record comes first", "id,s1\na,x\nb,0.1,0.2\n", {"s1"},
       std::nullopt, "line 2, column 2 (\"s1\"): \"x\" is not a number.", 2, 2},
      {"default columns: a long record comes before any bad cell", "id,s1\na,2\nb,0.1,0.2\n", {}, std::nullopt,
       "line 3: the record has 3 fields, but the header has 2.", 3, 0},
      {"NaN keeps a study column in the default and fails", "id,s1,s2\na,0.1,NaN\nb,0.2,0.3\n", {}, "id",
       "line 2, column 3 (\"s2\"): \"NaN\" is not a p-value: it is not a finite number.", 2, 3},
      {"numeric id not excluded without --id", "entrez,s1\n7157,0.1\n", {}, std::nullopt,
       "line 2, column 1 (\"entrez\"): \"7157\" is not a p-value: it is above 1.", 2, 1},
      {"column chosen twice", "id,s1\na,0.1\n", {"s1", "2"}, std::nullopt, "column 2 (\"s1\") is chosen twice.", 0, 0},
      {"missing id column", "id,s1\na,0.1\n", {}, "gene",
       "there is no column named \"gene\"; the header has: \"id\", \"s1\".", 0, 0},
      {"empty input", "\n\n", {}, std::nullopt, "the input holds no p-values.", 0, 0},
      {"header without records", "id,s1\n", {}, std::nullopt, "the table has a header but no records.", 0, 0},
  };
  // Each case supplies only columns and id; decimalComma stays at its default.
  for (const auto& c : cases) {
    PValueReadOptions options;
    options.columns = c.columns;
    options.id = c.id;
    ExpectInputError([&] { ReadPValueRows(c.text, options); }, c.message, c.line, c.column, c.name);
  }
}

// Every error is a PValueFileError whose kind and values let a front end
// word it; its own message names no option of any front end.
TEST(PValueReader, ErrorsCarryTheirKindAndValues) {
  using Kind = PValueFileErrorKind;
  // header and columns are the header names and the 1-based column numbers an error carries.
  // fieldCount and headerFieldCount are non-zero only for the record-too-long case.
  struct Case {
    const char* name;
    const char* text;
    bool rows;  // ReadPValueRows, else ReadPValues
    PValueReadOptions options;
    Kind kind;
    MarkHint markHint;
    std::string token;
    std::size_t line, column;
    std::vector<std::string> header;
    std::vector<std::size_t> columns;
    std::size_t fieldCount, headerFieldCount;
    const char* message;
  };
  // Named option sets shared by the cases below, each setting one option only.
  PValueReadOptions comma;
  comma.decimalComma = true;
  PValueReadOptions column1;
  column1.column = "1";
  PValueReadOptions columnP;
  columnP.column = "p";
  PValueReadOptions id1;
  id1.id = "1";
  PValueReadOptions twice;
  twice.columns = {"s1", "2"};
  const Case cases[] = {
      {"comma decimals without the option", "gene;p\nA;0,5\nB;0,1\n", false, {}, Kind::NotANumber, MarkHint::Comma,
       "0,5", 2, 2, {"gene", "p"}, {}, 0, 0,
       "line 2, column 2 (\"p\"): \"0,5\" is not a number (\",\" is not the decimal mark here)."},
      {"point decimals with the option", "gene;p\nA;0.5\n", false, comma, Kind::NotANumber, MarkHint::Point, "0.5", 2,
       2, {"gene", "p"}, {}, 0, 0, "line 2, column 2 (\"p\"): \"0.5\" is not a number (the decimal mark here is \",\")."},
      {"a word gives no hint", "0.1\n0.2 a,b\n", false, {}, Kind::NotANumber, MarkHint::None, "a", 2, 5, {}, {}, 0,
       0, "line 2, column 5: \"a\" is not a number."},
      {"no column to prefer", "a,b\n0.1,0.2\n0.3,0.4\n", false, {}, Kind::NoPreferredColumn, MarkHint::None, "", 0, 0,
       {"a", "b"}, {}, 0, 0,
       "the table has several columns and none is named p, pvalue, p.value, p_value or pval, so the p-value column "
       "must be chosen (the header has: \"a\", \"b\")."},
      {"two preferred columns", "P,pval\n0.1,0.2\n0.3,0.4\n", false, {}, Kind::SeveralPreferredColumns, MarkHint::None,
       "", 0, 0, {"P", "pval"}, {1, 2}, 0, 0,
       "columns 1 (\"P\") and 2 (\"pval\") both look like p-values, so one must be chosen."},
      {"column option with plain text", "0.1 0.2\n", false, column1, Kind::NoColumnsInPlainList, MarkHint::None, "", 0,
       0, {}, {}, 0, 0, "the input is a plain list without a header row, so it has no columns to choose from."},
      {"no numeric column", "id,name\na,b\n", true, {}, Kind::NoNumericColumn, MarkHint::None, "", 0, 0,
       {"id", "name"}, {}, 0, 0,
       "no column holds only numbers, so the p-value columns must be chosen (the header has: \"id\", \"name\")."},
      {"id with plain text", "0.1 0.2\n", true, id1, Kind::NoColumnsInPlainList, MarkHint::None, "", 0, 0, {}, {}, 0,
       0, "the input is a plain list without a header row, so it has no columns to choose from."},
      {"record too long", "gene,p\nA,0.1,0.2,0.3\n", true, {}, Kind::TooManyFields, MarkHint::None, "", 2, 0,
       {"gene", "p"}, {}, 4, 2, "line 2: the record has 4 fields, but the header has 2."},
      {"ambiguous name", "p,x,p\n0.1,0.2,0.3\n", false, columnP, Kind::AmbiguousColumnName, MarkHint::None, "p", 0, 0,
       {"p", "x", "p"}, {1, 3}, 0, 0, "the column name \"p\" is ambiguous: it names columns 1 and 3."},
      {"chosen twice", "id,s1\na,0.1\n", true, twice, Kind::ColumnChosenTwice, MarkHint::None, "", 0, 0, {"id", "s1"},
       {2}, 0, 0, "column 2 (\"s1\") is chosen twice."},
      {"one value in a column", "p\n0.5\nNA\n", false, {}, Kind::OnlyOnePValue, MarkHint::None, "", 0, 0, {"p"}, {1},
       0, 0, "column 1 (\"p\") holds only 1 p-value; at least 2 are needed."},
      {"unclosed quote in the header", "gene,\"p\n0.1\n", false, {}, Kind::UnclosedQuote, MarkHint::None, "", 1, 2,
       {}, {}, 0, 0, "line 1, column 2: the quoted field is not closed before the end of the input."},
  };
  for (const Case& c : cases) {
    // Whichever reading the case picks must throw a PValueFileError; any other exception leaves
    // this block and fails the test.
    try {
      if (c.rows) {
        ReadPValueRows(c.text, c.options);
      } else {
        ReadPValues(c.text, c.options);
      }
      // Reached only when the read returned normally.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const PValueFileError& e) {
      // The details hold the data from which a front end can word the error itself; what() is
      // still checked against the reader's own message.
      const PValueFileErrorDetails& d = e.details();
      EXPECT_EQ(d.kind, c.kind) << c.name;
      EXPECT_EQ(d.markHint, c.markHint) << c.name;
      EXPECT_EQ(d.token, c.token) << c.name;
      EXPECT_EQ(e.line(), c.line) << c.name;
      EXPECT_EQ(e.column(), c.column) << c.name;
      EXPECT_EQ(d.header, c.header) << c.name;
      EXPECT_EQ(d.columns, c.columns) << c.name;
      EXPECT_EQ(d.fieldCount, c.fieldCount) << c.name;
      EXPECT_EQ(d.headerFieldCount, c.headerFieldCount) << c.name;
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
  }
}

// The options of the other reading are not looked at: ReadPValues ignores
// columns and id, ReadPValueRows ignores column.
TEST(PValueReader, EachReadingLooksOnlyAtItsOwnOptions) {
  // Each option that must be ignored holds a name missing from the header, so a reading that
  // looked at it would fail on the unknown column.
  PValueReadOptions options;
  options.column = "missing";
  options.columns = {"s1"};
  options.id = "id";
  // ReadPValueRows takes s1 from columns and the id from id, and never looks at column "missing".
  const PValueRows rows = ReadPValueRows("id,s1,p\na,0.1,0.2\n", options);
  EXPECT_EQ(rows.columnNames, std::vector<std::string>{"s1"});
  // Here ReadPValues must pick column p, while columns and id name a missing column.
  options.column = "p";
  options.columns = {"missing"};
  options.id = "missing";
  ExpectValues(ReadPValues("id,s1,p\na,0.1,0.2\nb,0.3,0.4\n", options), {0.2, 0.4}, "single set");
}

}  // namespace
}  // namespace parvolane

namespace parvolane {
namespace {

// A row or the error as text, to compare two readings.
std::string Outcome(const std::function<PValueRows()>& read) {
  // Turns a read into one string. On success it gives "columns" and the names, then one line per
  // row with its line, its id in brackets or "-", and the bit pattern of each value. On an
  // InputError it gives "error line:column" and the message; other exceptions propagate.
  try {
    const PValueRows rows = read();
    std::string text = "columns";
    for (const std::string& name : rows.columnNames) text += " " + name;
    for (const PValueRow& row : rows.rows) {
      // A row without an id prints "-" so that it cannot match a row whose id is empty.
      text += "\n" + std::to_string(row.line) + " " + (row.id ? "[" + *row.id + "]" : "-");
      for (const std::uint64_t bits : Bits(row.pValues)) text += " " + std::to_string(bits);
    }
    return text;
  } catch (const InputError& e) {
    return "error " + std::to_string(e.line()) + ":" + std::to_string(e.column()) + " " + e.what();
  }
}

// Drains a reader into the same shape ReadPValueRows returns. Column names are taken before the
// first Next, and Next fills row and returns false once no record is left. push_back copies the
// row, so reusing it is sound.
PValueRows ReadAll(PValueRowReader& reader) {
  PValueRows rows;
  rows.columnNames = reader.columnNames();
  PValueRow row;
  while (reader.Next(row)) rows.rows.push_back(row);
  return rows;
}

// Feeds text a few bytes per call, as a pipe may.
InputBuffer::ReadBytes Trickle(std::string_view text, std::size_t perCall) {
  // The lambda keeps its own position and copies at most the smallest of perCall, the buffer
  // capacity and the remaining bytes. For 10 bytes, perCall 3 and capacity 64, the calls return 3,
  // 3, 3, 1, then 0 once the text is used up. It holds a string_view, so the text must outlive the
  // reader.
  return [text, perCall, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
    const std::size_t n = std::min({perCall, capacity, text.size() - at});
    std::copy_n(text.data() + at, n, buffer);
    at += n;
    return n;
  };
}

// Wherever the blocks cut the input (inside a quoted field, between CR and
// LF, inside the byte-order mark or a doubled quote), the stream reads as
// the whole text.
TEST(PValueRowReader, BlocksCutAnywhereReadAsTheWholeText) {
  // Each case is also read whole, and that result is the reference. Errors are compared as text,
  // so a failing case must fail at the same position with the same message.
  struct Case {
    const char* name;
    const char* text;
    bool decimalComma;
    std::vector<std::string> columns;
    std::optional<std::string> id;
  } const cases[] = {
      {"R write.csv", "\"\",\"gene\",\"s1\",\"s2\"\r\n\"1\",\"A\",0.1,0.2\r\n\"2\",\"B\",NA,0.3\r\n", false, {}, "gene"},
      {"quotes spanning lines and doubled quotes",
       "id,s1,s2\n\"a\r\nb\rc\",0.1,0.2\n\"d \"\"e\"\"\",\" 0.3 \",0.4\n", false, {"s1", "s2"}, "id"},
      {"French spreadsheet with BOM", "\xEF\xBB\xBFg\xC3\xA8ne;s1;s2\r\nA;0,1;1,5E-3\r\nB;;0,5\r\n", true, {}, std::nullopt},
      {"plain lines with lone CRs", "\n  \n0.1 0.2\r0.3\r\n\r\nNA\n0.4", false, {}, std::nullopt},
      {"blank lines before the header", "\r\n \t\r\nid\ts1\n\na\t0.5\n", false, {}, "id"},
      {"a dropped column and a deferred bad cell", "id,s1,s2,s3\na,0.1,7,2\nb,0.2,x,0.3\n", false, {}, std::nullopt},
      {"a record too long", "id,s1\na,0.1\nb,0.2,0.3\n", false, {}, std::nullopt},
      {"a bad cell in a later line", "0.1\n0.2\n0.3 1e400\n", false, {}, std::nullopt},
      {"a quote never closed", "id,s1\na,\"0.1\nb,0.2\n", false, {}, std::nullopt},
      {"text after a closing quote at a cut", "id,s1\n\"a\"  b,0.1\n", false, {}, std::nullopt},
      {"the header alone", "id,s1\r\n", false, {}, std::nullopt},
      {"only a BOM", "\xEF\xBB\xBF", false, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    PValueReadOptions options;
    options.decimalComma = c.decimalComma;
    options.columns = c.columns;
    options.id = c.id;
    // The whole-text read with the same options gives the outcome every streamed read must
    // reproduce.
    const std::string whole = Outcome([&] { return ReadPValueRows(c.text, options); });
    // The 4 call sizes times 4 block sizes give 16 streamed reads per case; a size of 1 cuts the
    // input between every pair of bytes.
    for (const std::size_t perCall : {1, 2, 3, 5}) {
      for (const std::size_t blockSize : {1, 2, 7, 64}) {
        const std::string streamed = Outcome([&] {
          // The empty braces leave the look-ahead at its default; blockSize is the reader's own
          // buffer size, separate from the bytes each Trickle call gives.
          PValueRowReader reader(Trickle(c.text, perCall), options, {}, blockSize);
          return ReadAll(reader);
        });
        EXPECT_EQ(streamed, whole) << c.name << ", " << perCall << " bytes a call, blocks of " << blockSize;
      }
    }
  }
}

// Past the look-ahead the default columns are settled: a text cell fails the
// read instead of dropping its column, and a quoted number reads as its value.
TEST(PValueRowReader, SettlesTheDefaultColumnsOnTheLookAhead) {
  // whole and streamed are Outcome strings; the long numbers in them are the value bit patterns
  // Outcome prints. The second case's name shows that the second look-ahead bound counts bytes
  // from the start of the input.
  struct Case {
    const char* name;
    const char* text;
    RowLookAhead lookAhead;
    const char* whole;     // the outcome of the whole text
    const char* streamed;  // with the look-ahead
  } const cases[] = {
      {"a late text cell fails instead of dropping its column", "id,s1,s2\na,0.5,0.25\nb,0.5,0.25\nc,0.5,x\n",
       {2, 1 << 20}, "columns s1\n2 - 4602678819172646912\n3 - 4602678819172646912\n4 - 4602678819172646912",
       "error 4:3 line 4, column 3 (\"s2\"): \"x\" is not a number."},
      {"the byte bound counts from the start of the input", "id,s1,s2\na,0.5,0.25\nb,0.5,0.25\nc,0.5,x\n",
       {10'000, 20}, "columns s1\n2 - 4602678819172646912\n3 - 4602678819172646912\n4 - 4602678819172646912",
       "error 4:3 line 4, column 3 (\"s2\"): \"x\" is not a number."},
      {"a late quoted number reads as its value", "id,s1\na,0.5\nb,\"0.25\"\n", {1, 1 << 20},
       "error 0:0 no column holds only numbers, so the p-value columns must be chosen (the header has: \"id\", "
       "\"s1\").",
       "columns s1\n2 - 4602678819172646912\n3 - 4598175219545276416"},
      {"a bad number in the look-ahead fails although a later text cell would drop its column",
       "id,s1,s2\na,0.5,7\nb,0.5,x\n", {1, 1 << 20}, "columns s1\n2 - 4602678819172646912\n3 - 4602678819172646912",
       "error 2:3 line 2, column 3 (\"s2\"): \"7\" is not a p-value: it is above 1."},
      {"a bad cell in the look-ahead comes before a later record too long", "id,s1\na,7\nb,0.5\nc,0.5,0.5\n",
       {1, 1 << 20}, "error 4:0 line 4: the record has 3 fields, but the header has 2.",
       "error 2:2 line 2, column 2 (\"s1\"): \"7\" is not a p-value: it is above 1."},
      {"a text cell in the look-ahead still drops its column", "id,s1,s2\na,0.5,x\nb,0.5,0.25\n", {1, 1 << 20},
       "columns s1\n2 - 4602678819172646912\n3 - 4602678819172646912",
       "columns s1\n2 - 4602678819172646912\n3 - 4602678819172646912"},
  };
  // Both readings use default options, so the default column choice is what differs between the
  // whole text and the look-ahead.
  for (const Case& c : cases) {
    // The whole text sees every record before choosing columns, so a late text cell still drops
    // its column there.
    EXPECT_EQ(Outcome([&] { return ReadPValueRows(c.text); }), c.whole) << c.name;
    EXPECT_EQ(Outcome([&] {
                // In the second case the bound of 20 bytes covers "id,s1,s2\n" (9 bytes) and
                // "a,0.5,0.25\n" (11 bytes), so record c lies past the look-ahead, and its text
                // cell in s2 fails the read.
                PValueRowReader reader(std::string_view(c.text), {}, c.lookAhead);
                return ReadAll(reader);
              }),
              c.streamed)
        << c.name;
  }
}

// A stream is read as its text; one that fails gives our words, never the
// library's.
TEST(PValueRowReader, ReadsAStreamAndReportsOneThatFails) {
  // A tab-separated stream with an id column, read through the istream constructor.
  std::istringstream in("gene\ts1\ts2\nA\t0.5\t0.25\n");
  PValueReadOptions options;
  options.id = "gene";
  // The block size of 4 splits even the header across several reads of the stream.
  PValueRowReader reader(in, options, {}, 4);
  EXPECT_EQ(reader.columnNames(), (std::vector<std::string>{"s1", "s2"}));
  PValueRow row;
  ASSERT_TRUE(reader.Next(row));
  EXPECT_EQ(row.line, 2u);
  EXPECT_EQ(row.id, "A");
  ExpectValues(row.pValues, {0.5, 0.25}, "stream row");
  // After the only record, Next reports the end by returning false.
  EXPECT_FALSE(reader.Next(row));

  // The buffer throws std::ios_base::failure carrying the library's own wording on the first read.
  // The expectation is a FileError with the reader's message instead.
  struct FailingBuffer : std::streambuf {
    int_type underflow() override { throw std::ios_base::failure("basic_filebuf::underflow error reading the file"); }
  } failing;
  std::istream broken(&failing);
  // Constructing the reader alone throws here, because it reads input before it returns.
  ExpectError<FileError>([&] { PValueRowReader never(broken, {}); }, "the p-value input cannot be read.");
}

}  // namespace
}  // namespace parvolane
