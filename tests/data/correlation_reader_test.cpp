#include "data/correlation_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"

namespace parvolane {
namespace {

const std::vector<double> ThreeByThree{1, 0.2, 0.5, 0.2, 1, 0.3, 0.5, 0.3, 1};

TEST(ReadCorrelationMatrix, ReadsEveryLayoutOfTheSameMatrix) {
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
  EXPECT_EQ(ReadCorrelationMatrix("1\n").commonCorrelation, 0.0);
  // A negative common correlation is simulated, not integrated.
  EXPECT_FALSE(ReadCorrelationMatrix("1 -0.2\n-0.2 1\n").commonCorrelation.has_value());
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
    try {
      ReadCorrelationMatrix(c.text);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.line(), c.line) << c.message;
      EXPECT_EQ(e.column(), c.column) << c.message;
    }
  }
}

TEST(ReadCorrelationMatrix, NamesTheSmallestEigenvalueOfAnIndefiniteMatrix) {
  // Three statistics cannot all correlate -0.9 with each other.
  try {
    ReadCorrelationMatrix("1 -0.9 -0.9\n-0.9 1 -0.9\n-0.9 -0.9 1\n");
    ADD_FAILURE() << "no error";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()), "the correlation matrix is not positive semidefinite: its smallest eigenvalue is -0.8.");
  }
  // Singular but semidefinite is fine.
  const CorrelationMatrix ones = ReadCorrelationMatrix("1 1\n1 1\n");
  EXPECT_NEAR(ones.eigenvalues.front(), 0, 1e-15);
  EXPECT_NEAR(ones.eigenvalues.back(), 2, 1e-15);
}

TEST(ReadCorrelationMatrix, RefusesAnEmptyFile) {
  EXPECT_THROW(ReadCorrelationMatrix(""), InputError);
  EXPECT_THROW(ReadCorrelationMatrix(" \n\n"), InputError);
  EXPECT_THROW(ReadCorrelationMatrix("a b\n"), InputError);
}

}  // namespace
}  // namespace parvolane
