#pragma once

// The reader of correlation matrix files: the k x k correlation matrix of the
// k test statistics, as a person types it or R's write.csv and pandas' to_csv
// write it. The caller passes the file's whole text.
//
// Layout. One row per line; blank lines are skipped; a UTF-8 BOM is skipped.
// The separator is decided by the first line that holds more than blanks: a
// tab if it holds one, else ";" if it holds one, else "," if it holds one,
// else runs of spaces. Fields are trimmed of spaces; a field in double
// quotes is a name, never a number.
//   - That first line is a header (and skipped) when one of its fields is
//     quoted, empty or not a number (R: "","V1",...; pandas: ,a,b,...).
//   - The rows have a leading row-name column when one of their first fields
//     is quoted or not a number, or when there is a header and every row has
//     one field more than there are rows (pandas' integer index).
// Numbers are read with std::from_chars ("." decimals, whatever the locale).
//
// Checks, in reading order, each naming the line and the matrix's row and
// column of the first bad entry: a number that does not read or is not
// finite; a row whose count of entries differs from the count of rows
// (square); an entry outside [-1, 1]; a diagonal entry other than 1 (within
// 1e-9); an entry that differs from its mirror above the diagonal by more
// than 1e-9 (symmetric). Then the smallest eigenvalue (Eigen's
// SelfAdjointEigenSolver) must be at least -1e-9 (positive semidefinite).
// Every failure is an InputError whose message starts "line L: " when it
// names a line and ends in ".".
//   "1 0.3\n0.3 1\n"                 -> k 2, commonCorrelation 0.3
//   "\"\",\"V1\",\"V2\"\n\"1\",1,0.2\n\"2\",0.2,1\n" -> k 2 (R's write.csv)
//   "1 0.3\n0.4 1\n"                 -> InputError "line 2: row 2, column 1: 0.4 differs from row 1, column 2 (0.3): the matrix must be symmetric."

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace parvolane {

struct CorrelationMatrix {
  std::int32_t k = 0;
  std::vector<double> values;       // row-major, k x k, as read
  std::vector<double> eigenvalues;  // ascending
  // Every off-diagonal entry within 1e-12 of the first one and that one
  // >= 0: the equicorrelation it is (0 for k = 1).
  std::optional<double> commonCorrelation;
};

CorrelationMatrix ReadCorrelationMatrix(std::string_view text);

// A matrix that arrives as numbers (from the Python module or the R
// package): `values` row-major, rows x columns. The reader's checks in the
// reader's order, with its messages less the line (the InputError's line and
// column are the entry's, 1-based).
//   {1, 0.3, 0.4, 1}, 2, 2 -> InputError "row 2, column 1: 0.4 differs from row 1, column 2 (0.3): the matrix must be symmetric."
//   {1, 0.5, 0.5}, 1, 3    -> InputError "row 1 has 3 entries where the matrix has 1 rows; a correlation matrix is square."
CorrelationMatrix CheckedCorrelationMatrix(std::span<const double> values, std::size_t rows, std::size_t columns);

}  // namespace parvolane
