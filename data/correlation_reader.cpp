/*
 * Reads a correlation matrix from text, or checks one given as numbers, and returns it with its
 * eigenvalues and any common correlation. SplitLines turns the text into numbered lines of trimmed
 * fields; ReadCorrelationMatrix drops a header line, decides whether a row-name column leads, and
 * passes each entry in row-major order through EntryProblem, while CheckedCorrelationMatrix runs
 * the same checks on a span. Both store an entry only after it passes, so EntryProblem's mirror
 * lookup reads stored entries above the diagonal. Finish runs last, and every failure throws
 * InputError.
 */
#include "data/correlation_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <system_error>

#include <Eigen/Eigenvalues>

#include "core/charconv.h"
#include "core/errors.h"
#include "core/number_text.h"

namespace parvolane {
namespace {

// A field's text with its surrounding quotes removed; quoted marks it as a name, which Number
// never reads.
struct Field {
  std::string_view text;
  bool quoted = false;
};

// number is the 1-based line in the file, counting the blank lines that were skipped, so messages
// point at the file's own lines.
struct Line {
  std::size_t number = 0;
  std::vector<Field> fields;
};

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

Field MakeField(std::string_view text) {
  text = Trim(text);
  // Only a field that starts and ends with a quote counts as quoted; a lone '"' stays bare text.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return {text.substr(1, text.size() - 2), true};
  return {text, false};
}

// A leading "+" is dropped, so "+0.5" reads as 0.5 but "+" alone leaves an empty string, which
// gives none. A value beyond binary64's range, such as "1e400", also gives none and so counts as
// text when the header is judged.
std::optional<double> Number(const Field& field) {
  if (field.quoted || field.text.empty()) return std::nullopt;
  std::string_view t = field.text;
  if (t.front() == '+') t.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = portable::FromChars(t.data(), t.data() + t.size(), value);
  if (end != t.data() + t.size() || t.empty()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  return value;
}

std::string Quoted(std::string_view text) {
  // Shows at most 40 bytes, with control bytes as spaces and "..." when cut, so a message stays on
  // one line.
  constexpr std::size_t Longest = 40;
  std::string shown(text.substr(0, Longest));
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return "'" + shown + (text.size() > Longest ? "...'" : "'");
}

[[noreturn]] void Fail(std::size_t line, std::size_t column, const std::string& message) {
  throw InputError("line " + std::to_string(line) + ": " + message + ".", line, column);
}

std::string Entry(std::size_t row, std::size_t column) {
  return "row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1);
}

std::string SquareProblem(std::size_t row, std::size_t entries, std::size_t rows) {
  return "row " + std::to_string(row + 1) + " has " + std::to_string(entries) + (entries == 1 ? " entry" : " entries") +
         " where the matrix has " + std::to_string(rows) + " rows; a correlation matrix is square";
}

// What is wrong with entry (i, j) = v of a rows x rows matrix whose entries
// before it in row-major order are in values and passed; "" when nothing is.
// The checks a file's reader and a caller with numbers share, in one order.
std::string EntryProblem(const std::vector<double>& values, std::size_t rows, std::size_t i, std::size_t j, double v) {
  // Written as a negated range test so that a NaN fails here too.
  if (!(v >= -1 && v <= 1)) return Entry(i, j) + ": " + Shortest(v) + " lies outside [-1, 1]";
  if (i == j && std::fabs(v - 1) > 1e-9) return Entry(i, j) + ": " + Shortest(v) + " is on the diagonal, which must be 1";
  if (j < i) {
    // Entry (j, i) lies above the diagonal in row j < i, which was read and stored earlier; each
    // symmetric pair is compared once, from its lower copy.
    const double mirror = values[j * rows + i];
    if (std::fabs(v - mirror) > 1e-9) {
      return Entry(i, j) + ": " + Shortest(v) + " differs from " + Entry(j, i) + " (" + Shortest(mirror) +
             "): the matrix must be symmetric";
    }
  }
  return "";
}

// The eigenvalues (positive semidefinite or an InputError) and the common
// correlation of a matrix whose entries passed.
void Finish(CorrelationMatrix& matrix) {
  const auto rows = static_cast<std::size_t>(matrix.k);
  Eigen::MatrixXd r(matrix.k, matrix.k);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < rows; ++j) r(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = matrix.values[i * rows + j];
  }
  // Eigen returns the eigenvalues in ascending order, so front() is the smallest.
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(r, Eigen::EigenvaluesOnly);
  matrix.eigenvalues.assign(solver.eigenvalues().data(), solver.eigenvalues().data() + rows);
  if (matrix.eigenvalues.front() < -1e-9) {
    throw InputError("the correlation matrix is not positive semidefinite: its smallest eigenvalue is " +
                     Shortest(matrix.eigenvalues.front()) + ".");
  }

  // values[1] is entry (0, 1). For k = 1 the loop finds no off-diagonal entry and the common
  // correlation is 0; a negative first entry never counts as common.
  double common = rows > 1 ? matrix.values[1] : 0.0;
  bool equal = common >= 0;
  for (std::size_t i = 0; i < rows && equal; ++i) {
    for (std::size_t j = 0; j < rows && equal; ++j) {
      if (i != j && std::fabs(matrix.values[i * rows + j] - common) > 1e-12) equal = false;
    }
  }
  if (equal) matrix.commonCorrelation = common;
}

std::vector<Line> SplitLines(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> raw;
  std::size_t start = 0;
  // i runs up to size inclusive so that a last line without a line end is kept; "\r\n" is one line
  // end and a lone CR is one too. A trailing "\n" adds an empty line, which is skipped as blank.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      raw.push_back(text.substr(start, i - start));
      if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  // Chosen once, from the first line with more than blanks, and then used for every line.
  char separator = 0;  // 0: runs of blanks
  std::vector<Line> lines;
  for (std::size_t n = 0; n < raw.size(); ++n) {
    const std::string_view line = raw[n];
    if (Trim(line).empty()) continue;
    if (lines.empty()) {
      if (line.find('\t') != std::string_view::npos) {
        separator = '\t';
      } else if (line.find(';') != std::string_view::npos) {
        separator = ';';
      } else if (line.find(',') != std::string_view::npos) {
        separator = ',';
      }
    }
    Line parsed;
    parsed.number = n + 1;
    if (separator != 0) {
      std::size_t from = 0;
      for (;;) {
        const std::size_t at = line.find(separator, from);
        // Empty fields between separators are kept, so ",a,b" has three fields; this gives pandas'
        // header its empty first field.
        parsed.fields.push_back(MakeField(line.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from)));
        if (at == std::string_view::npos) break;
        from = at + 1;
      }
    } else {
      std::size_t i = 0;
      while (i < line.size()) {
        while (i < line.size() && Blank(line[i])) ++i;
        const std::size_t from = i;
        while (i < line.size() && !Blank(line[i])) ++i;
        // Runs of blanks separate fields here, so this path never yields an empty field.
        if (i > from) parsed.fields.push_back(MakeField(line.substr(from, i - from)));
      }
    }
    lines.push_back(std::move(parsed));
  }
  return lines;
}

}  // namespace

CorrelationMatrix ReadCorrelationMatrix(std::string_view text) {
  std::vector<Line> lines = SplitLines(text);
  if (lines.empty()) throw InputError("the correlation file holds no matrix.");
  const auto isHeader = [](const Line& line) {
    return std::any_of(line.fields.begin(), line.fields.end(), [](const Field& f) { return !Number(f); });
  };
  const bool header = isHeader(lines.front());
  if (header) lines.erase(lines.begin());
  if (lines.empty()) throw InputError("the correlation file holds a header but no matrix.");
  const std::size_t rows = lines.size();
  // A line's fields are never empty, since a line with more than blanks always yields at least one
  // field.
  bool names = std::any_of(lines.begin(), lines.end(), [](const Line& line) { return !Number(line.fields.front()); });
  if (!names && header) {
    // pandas' integer index: with a header ",a,b" and rows "0,1,0.3" and "1,0.3,1", each row has 3
    // fields for 2 rows, so the first column is names.
    names = std::all_of(lines.begin(), lines.end(), [&](const Line& line) { return line.fields.size() == rows + 1; });
  }
  const std::size_t skip = names ? 1 : 0;

  CorrelationMatrix matrix;
  matrix.k = static_cast<std::int32_t>(rows);
  matrix.values.assign(rows * rows, 0.0);
  for (std::size_t i = 0; i < rows; ++i) {
    const Line& line = lines[i];
    // The min keeps the subtraction from wrapping when a row has fewer fields than skip.
    const std::size_t entries = line.fields.size() - std::min(skip, line.fields.size());
    if (entries != rows) {
      // Column 0: the message names the line only.
      Fail(line.number, 0, SquareProblem(i, entries, rows));
    }
    for (std::size_t j = 0; j < rows; ++j) {
      const Field& field = line.fields[j + skip];
      // The 1-based field position in the line, counting the name column.
      const std::size_t column = j + skip + 1;
      const std::optional<double> value = Number(field);
      if (!value || !std::isfinite(*value)) {
        Fail(line.number, column, Entry(i, j) + ": " + Quoted(field.text) + " is not a finite number");
      }
      const std::string problem = EntryProblem(matrix.values, rows, i, j, *value);
      if (!problem.empty()) Fail(line.number, column, problem);
      // Stored only after its checks, so a later mirror comparison sees a value that passed.
      matrix.values[i * rows + j] = *value;
    }
  }
  Finish(matrix);
  return matrix;
}

CorrelationMatrix CheckedCorrelationMatrix(std::span<const double> values, std::size_t rows, std::size_t columns) {
  if (rows == 0) throw InputError("the correlation matrix is empty.");
  if (columns != rows) {
    throw InputError(SquareProblem(0, columns, rows) + ".", 1, 0);
  }
  CorrelationMatrix matrix;
  matrix.k = static_cast<std::int32_t>(rows);
  matrix.values.assign(rows * rows, 0.0);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < rows; ++j) {
      const double v = values[i * rows + j];
      if (!std::isfinite(v)) {
        throw InputError(Entry(i, j) + ": " + Quoted(Shortest(v)) + " is not a finite number.", i + 1, j + 1);
      }
      const std::string problem = EntryProblem(matrix.values, rows, i, j, v);
      if (!problem.empty()) throw InputError(problem + ".", i + 1, j + 1);
      matrix.values[i * rows + j] = v;
    }
  }
  Finish(matrix);
  return matrix;
}

}  // namespace parvolane
