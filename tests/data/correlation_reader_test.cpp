/*
 * Tests reading a correlation matrix from text with ReadCorrelationMatrix, and building one from
 * an array with CheckedCorrelationMatrix; both give a CorrelationMatrix with its size k, its
 * entries row by row, its eigenvalues in ascending order and, when every off-diagonal is the same
 * non-negative number, that common correlation. Bad input raises InputError carrying the line and
 * column of the first bad entry, and the two entry points must give the same matrix and, line
 * prefix aside, the same message.
 */
#include "data/correlation_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "tests/expect_error.h"

namespace parvolane {
namespace {

// The expected entries in row order; every layout below must give exactly these doubles.
const std::vector<double> ThreeByThree{1, 0.2, 0.5, 0.2, 1, 0.3, 0.5, 0.3, 1};

TEST(ReadCorrelationMatrix, ReadsEveryLayoutOfTheSameMatrix) {
  // The same matrix separated by spaces, by tabs with CRLF endings, by semicolons with a blank
  // line inside and no final newline, under R's and pandas' header and row-name columns, under a
  // header of names alone, and after a UTF-8 byte order mark with comma-space separators.
  const char* layouts[] = {
      "1 0.2 0.5\n0.2 1 0.3\n0.5 0.3 1\n",
      "1\t0.2\t0.5\r\n0.2\t1\t0.3\r\n0.5\t0.3\t1\r\n",
      "1;0.2;0.5\n\n0.2;1;0.3\n0.5;0.3;1",
      // R's write.csv
      "\"\",\"V1\",\"V2\",\"V3\"\n\"1\",1,0.2,0.5\n\"2\",0.2,1,0.3\n\"3\",0.5,0.3,1\n",
      // pandas' to_csv with named and with integer labels
      ",a,b,c\na,1.0,0.2,0.5\nb,0.2,1.0,0.3\nc,0.5,0.3,1.0\n",
      ",0,1,2\n0,1.0,0.2,0.5\n1,0.2,1.0,0.3\n2,0.5,0.3,1.0\n",
      // a header without the row-name column's cell
      "x y z\n1 0.2 0.5\n0.2 1 0.3\n0.5 0.3 1\n",
      "\xEF\xBB\xBF" "1, 0.2, 0.5\n0.2, 1, 0.3\n0.5, 0.3, 1\n",
  };
  for (const char* text : layouts) {
    const CorrelationMatrix m = ReadCorrelationMatrix(text);
    EXPECT_EQ(m.k, 3) << text;
    EXPECT_EQ(m.values, ThreeByThree) << text;
    EXPECT_FALSE(m.commonCorrelation.has_value()) << text;
  }
}

TEST(ReadCorrelationMatrix, EqualOffDiagonalsAreAnEquicorrelation) {
  EXPECT_EQ(ReadCorrelationMatrix("1 0.3 0.3\n0.3 1 0.3\n0.3 0.3 1\n").commonCorrelation, 0.3);
  EXPECT_EQ(ReadCorrelationMatrix("1 0 0\n0 1 0\n0 0 1\n").commonCorrelation, 0.0);
  // A 1 by 1 matrix has no off-diagonal, yet gives a common correlation of 0.
  EXPECT_EQ(ReadCorrelationMatrix("1\n").commonCorrelation, 0.0);
  // A negative common correlation is simulated, not integrated.
  EXPECT_FALSE(ReadCorrelationMatrix("1 -0.2\n-0.2 1\n").commonCorrelation.has_value());
  // One pair off by 0.00001 is enough to lose the common correlation: the comparison is exact.
  EXPECT_FALSE(ReadCorrelationMatrix("1 0.3 0.3\n0.3 1 0.30001\n0.3 0.30001 1\n").commonCorrelation.has_value());
}

TEST(ReadCorrelationMatrix, NamesTheFirstBadEntry) {
  const struct {
    const char* text;
    std::size_t line;
    std::size_t column;
    const char* message;
  } cases[] = {
      {"1 0.2\n0.2 x\n", 2, 2, "line 2: row 2, column 2: 'x' is not a finite number."},
      {"1 0.2\n0.2 1 0.1\n", 2, 0, "line 2: row 2 has 3 entries where the matrix has 2 rows; a correlation matrix is square."},
      {"1 0.2 0.1\n0.2 1 0.1\n", 1, 0, "line 1: row 1 has 3 entries where the matrix has 2 rows; a correlation matrix is square."},
      {"1 1.5\n1.5 1\n", 1, 2, "line 1: row 1, column 2: 1.5 lies outside [-1, 1]."},
      {"1 0.2\n0.2 0.99\n", 2, 2, "line 2: row 2, column 2: 0.99 is on the diagonal, which must be 1."},
      {"1 0.3\n0.4 1\n", 2, 1, "line 2: row 2, column 1: 0.4 differs from row 1, column 2 (0.3): the matrix must be symmetric."},
      {"\"\",\"a\",\"b\"\n\"a\",1,0.2\n\"b\",0.2,inf\n", 3, 3, "line 3: row 2, column 2: 'inf' is not a finite number."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto e = ExpectError<InputError>([&] { ReadCorrelationMatrix(c.text); }, c.message);
    // Line and column are checked only when ExpectError gives an error back.
    if (!e) continue;
    EXPECT_EQ(e->line(), c.line) << c.message;
    EXPECT_EQ(e->column(), c.column) << c.message;
  }
}

// With 1 on the diagonal and -0.9 elsewhere the eigenvalues are 1 + 2(-0.9) = -0.8 once and 1 +
// 0.9 = 1.9 twice, so the message names -0.8.
TEST(ReadCorrelationMatrix, NamesTheSmallestEigenvalueOfAnIndefiniteMatrix) {
  // Three statistics cannot all correlate -0.9 with each other.
  ExpectError<InputError>([] { ReadCorrelationMatrix("1 -0.9 -0.9\n-0.9 1 -0.9\n-0.9 -0.9 1\n"); },
                          "the correlation matrix is not positive semidefinite: its smallest eigenvalue is -0.8.");
  // Singular but semidefinite is fine.
  const CorrelationMatrix ones = ReadCorrelationMatrix("1 1\n1 1\n");
  // The eigenvalues of [[1,1],[1,1]] are 0 and 2; the tolerance allows for a computed 0 that is
  // not exact.
  EXPECT_NEAR(ones.eigenvalues.front(), 0, 1e-15);
  EXPECT_NEAR(ones.eigenvalues.back(), 2, 1e-15);
}

// The rows of a plain text matrix as numbers, as a caller with an array has them.
std::vector<double> Numbers(const std::string& text, std::size_t& rows, std::size_t& columns) {
  // Reads numbers until a field fails to parse; columns is reset on each line, so it ends as the
  // count of the last line, and rows counts every line, including ones with no numbers.
  std::vector<double> values;
  std::istringstream lines(text);
  std::string line;
  rows = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    double v = 0;
    columns = 0;
    while (fields >> v) {
      values.push_back(v);
      ++columns;
    }
    ++rows;
  }
  return values;
}

// The reader's message starts with "line N: ", which the array checker cannot know; stripping that
// prefix must leave exactly the checker's message, and both must give the same fields when neither
// throws.
TEST(CheckedCorrelationMatrix, AgreesWithTheReaderLessTheLine) {
  const char* texts[] = {
      "1 0.2 0.5\n0.2 1 0.3\n0.5 0.3 1\n",  "1 0.3 0.3\n0.3 1 0.3\n0.3 0.3 1\n",
      "1 0.2 0.1\n0.2 1 0.1\n",               "1 1.5\n1.5 1\n",
      "1 0.2\n0.2 0.99\n",                    "1 0.3\n0.4 1\n",
      "1 -0.9 -0.9\n-0.9 1 -0.9\n-0.9 -0.9 1\n",
  };
  for (const char* text : texts) {
    std::size_t rows = 0;
    std::size_t columns = 0;
    const std::vector<double> values = Numbers(text, rows, columns);
    std::string read;
    std::string checked;
    CorrelationMatrix fromText;
    CorrelationMatrix fromNumbers;
    try {
      fromText = ReadCorrelationMatrix(text);
    } catch (const InputError& e) {
      read = e.what();
      const std::size_t colon = read.find(": ");
      // Only a message that starts with "line " is trimmed, up to and including the first ": ".
      if (read.rfind("line ", 0) == 0) read.erase(0, colon + 2);
    }
    try {
      fromNumbers = CheckedCorrelationMatrix(values, rows, columns);
    } catch (const InputError& e) {
      checked = e.what();
    }
    // When both throw, both matrices stay default-built and still compare equal.
    EXPECT_EQ(checked, read) << text;
    EXPECT_EQ(fromNumbers.values, fromText.values) << text;
    EXPECT_EQ(fromNumbers.eigenvalues, fromText.eigenvalues) << text;
    EXPECT_EQ(fromNumbers.commonCorrelation, fromText.commonCorrelation) << text;
  }
}

TEST(CheckedCorrelationMatrix, NamesTheEntryByRowAndColumn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto e = ExpectError<InputError>([&] { CheckedCorrelationMatrix(std::vector<double>{1, 0.2, 0.2, nan}, 2, 2); },
                                         "row 2, column 2: 'nan' is not a finite number.");
  if (e) {
    EXPECT_EQ(e->line(), 2u);
    EXPECT_EQ(e->column(), 2u);
  }
  // A 0 by 0 array is refused as well.
  EXPECT_THROW(CheckedCorrelationMatrix(std::vector<double>{}, 0, 0), InputError);
}

TEST(ReadCorrelationMatrix, RefusesAnEmptyFile) {
  // Empty text, blank lines and a header with no numbers under it all leave no matrix to read.
  EXPECT_THROW(ReadCorrelationMatrix(""), InputError);
  EXPECT_THROW(ReadCorrelationMatrix(" \n\n"), InputError);
  EXPECT_THROW(ReadCorrelationMatrix("a b\n"), InputError);
}

}  // namespace
}  // namespace parvolane
