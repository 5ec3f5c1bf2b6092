/*
 * Checks that InputErrorMessage turns each InputError thrown by the p-value reader into the
 * companion's exact sentence. A table-driven test sets reader options per case, calls
 * ReadPValueRows or ReadPValues on the case's text, catches the InputError and compares the
 * rendered message in full. A case whose read succeeds is recorded as a failure, and the loop goes
 * on with the next case. A second test shows that an InputError built outside the reader keeps its
 * text unchanged.
 */
#include "cli/input_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "data/pvalue_reader.h"

namespace parvolane::cli {
namespace {

// The companion's text of every error of the p-value reader, as the
// companion has always printed it: the reader's neutral sentence, or the
// companion's own where an option of it helps.
TEST(InputErrorMessage, WordsEachReaderErrorAsTheCompanionDoes) {
  // Each case picks the reader, the options it sets, and the whole expected sentence. A null
  // column or id leaves that option at its default rather than setting it to an empty text.
  struct Case {
    const char* name;
    const char* text;
    bool rows;  // ReadPValueRows, else ReadPValues
    bool decimalComma;
    const char* column;              // --column, or null
    std::vector<std::string> columns;  // --columns
    const char* id;                  // --id, or null
    // Compared with EXPECT_EQ against the full result, so any change of wording, quoting or final
    // period fails the case.
    const char* message;
  } const cases[] = {
      {"comma decimals without the option", "gene;p\nA;0,5\nB;0,1\n", false, false, nullptr, {}, nullptr,
       "line 2, column 2 (\"p\"): \"0,5\" is not a number (for \",\" as the decimal mark use --decimal-comma)."},
      {"point decimals with the option", "gene;p\nA;0.5\n", false, true, nullptr, {}, nullptr,
       "line 2, column 2 (\"p\"): \"0.5\" is not a number (with --decimal-comma the decimal mark is \",\")."},
      {"point decimals in a plain list with the option", "0,1\n0,2 0.5\n", false, true, nullptr, {}, nullptr,
       "line 2, column 5: \"0.5\" is not a number (with --decimal-comma the decimal mark is \",\")."},
      {"a word", "0.1 0.2\n0.3 abc\n", false, false, nullptr, {}, nullptr,
       "line 2, column 5: \"abc\" is not a number."},
      {"below zero", "0.1 -0.2", false, false, nullptr, {}, nullptr,
       "line 1, column 5: \"-0.2\" is not a p-value: it is below 0."},
      {"above one in a row", "id,s1,s2\na,0.1,0.2\nb,0.3,1.2\n", true, false, nullptr, {}, "id",
       "line 3, column 3 (\"s2\"): \"1.2\" is not a p-value: it is above 1."},
      {"not finite", "0.5 NaN", false, false, nullptr, {}, nullptr,
       "line 1, column 5: \"NaN\" is not a p-value: it is not a finite number."},
      {"quote not closed", "gene,p\n\"A,0.1\nB,0.2\n", false, false, nullptr, {}, nullptr,
       "line 2, column 1 (\"gene\"): the quoted field is not closed before the end of the input."},
      {"text after the closing quote", "gene,p\n\"A\"x,0.1\n", false, false, nullptr, {}, nullptr,
       "line 2, column 1 (\"gene\"): unexpected text after the closing quote."},
      {"record too long", "gene,p\nA,0.1\nB,0.2,0.3\n", true, false, nullptr, {}, nullptr,
       "line 3: the record has 3 fields, but the header has 2."},
      {"empty input", "", false, false, nullptr, {}, nullptr, "the input holds no p-values."},
      {"an empty column", "id,p\na,\nb,NA\n", false, false, "p", {}, nullptr, "column 2 (\"p\") holds no p-values."},
      {"a single p-value", "0.5\n", false, false, nullptr, {}, nullptr,
       "the input holds only 1 p-value; at least 2 are needed."},
      {"header without records", "gene,p\r\n\r\n", false, false, nullptr, {}, nullptr,
       "the table has a header but no records."},
      {"missing column name", "gene,p\nA,0.1\n", false, false, "q", {}, nullptr,
       "there is no column named \"q\"; the header has: \"gene\", \"p\"."},
      {"column number past the header", "gene,p\nA,0.1\n", false, false, "3", {}, nullptr,
       "there is no column 3; the header has 2 columns: \"gene\", \"p\"."},
      {"ambiguous column name", "p,x,p\n0.1,0.2,0.3\n", false, false, "p", {}, nullptr,
       "the column name \"p\" is ambiguous: it names columns 1 and 3."},
      {"no column to prefer", "a,b\n0.1,0.2\n0.3,0.4\n", false, false, nullptr, {}, nullptr,
       "the table has several columns and none is named p, pvalue, p.value, p_value or pval; choose one with "
       "--column (the header has: \"a\", \"b\")."},
      {"two preferred columns", "gene,P,pval\nA,0.1,0.2\n", false, false, nullptr, {}, nullptr,
       "columns 2 (\"P\") and 3 (\"pval\") both look like p-values; choose one with --column."},
      {"no numeric column", "id,name\na,b\n", true, false, nullptr, {}, nullptr,
       "no column holds only numbers; choose the p-value columns with --columns (the header has: \"id\", "
       "\"name\")."},
      {"column chosen twice", "id,s1\na,0.1\n", true, false, nullptr, {"s1", "2"}, nullptr,
       "column 2 (\"s1\") is chosen twice."},
      {"column with a plain list", "0.1 0.2\n", false, false, "1", {}, nullptr,
       "the input is a plain list without a header row, so it has no columns to choose from (--column, --columns "
       "and --id need a table)."},
      {"id with a plain list", "0.1 0.2\n", true, false, nullptr, {}, "1",
       "the input is a plain list without a header row, so it has no columns to choose from (--column, --columns "
       "and --id need a table)."},
  };
  // Cases run in order inside one test, so a failing case is identified only by the name streamed
  // with its failure.
  for (const auto& c : cases) {
    // A fresh options object per case, so no option set by one case carries into the next.
    PValueReadOptions options;
    options.decimalComma = c.decimalComma;
    // Only assigned when given; columns below is always assigned, and it is an empty vector for
    // all but one case.
    if (c.column != nullptr) options.column = c.column;
    options.columns = c.columns;
    if (c.id != nullptr) options.id = c.id;
    // Only InputError is caught; any other exception leaves the test body and ends the remaining
    // cases.
    try {
      if (c.rows) {
        // The result is discarded: only the thrown error is checked.
        ReadPValueRows(c.text, options);
      } else {
        ReadPValues(c.text, options);
      }
      // Reached only when the read returned normally, which means the case's input was accepted.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const InputError& e) {
      // The case name is streamed so that a mismatch says which row of the table failed.
      EXPECT_EQ(InputErrorMessage(e), c.message) << c.name;
    }
  }
}

// An InputError that does not come from the reader must pass through as written.
TEST(InputErrorMessage, OtherInputErrorsKeepTheirText) {
  // The expected output is this text verbatim, so the numbers given to the constructor add no
  // second location in front of it.
  const InputError e("line 3, column 2: the matrix is not symmetric.", 3, 2);
  EXPECT_EQ(InputErrorMessage(e), "line 3, column 2: the matrix is not symmetric.");
}

}  // namespace
}  // namespace parvolane::cli
