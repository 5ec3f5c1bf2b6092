#include "data/cell.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <limits>
#include <system_error>

#include "core/charconv.h"

namespace parvolane {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct CellScan {
  CellShape shape = CellShape::Text;
  bool negative = false;   // a "-" sign
  bool nonzero = false;    // a digit other than 0 in the significand
  long long order = 0;     // decimal exponent of the leading nonzero digit
};

// Decides a trimmed cell's shape by the grammar alone; for a number also the
// facts that judge it without its binary64 value (a negative nonzero number,
// and on which side of 1 a value from_chars cannot represent lies).
CellScan ScanCell(std::string_view t, char mark) {
  CellScan scan;
  if (t.empty() || t == "NA") {
    scan.shape = CellShape::Missing;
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
    scan.shape = CellShape::NonFinite;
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
  scan.shape = CellShape::Number;
  scan.order = integerDigits > 0 ? integerDigits - 1 + exponent : exponent - fractionZeros - 1;
  return scan;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

CellShape ShapeOfCell(std::string_view t, char mark) { return ScanCell(t, mark).shape; }

CellReading CellReader::Read(std::string_view t) {
  if (scale_ != PValueScale::P) return ReadLog(t);
  // Fast path for the common cell: unsigned, "." mark, read whole and in
  // range by from_chars. Its grammar then coincides with ours (a digit or
  // the mark first, an exponent only with digits, or from_chars stops
  // short), so the slow path below would give the same value.
  if (mark_ == '.' && !t.empty() && (IsDigit(t.front()) || t.front() == '.')) {
    double value = 0;
    const auto [end, error] = portable::FromChars(t.data(), t.data() + t.size(), value);
    if (error == std::errc() && end == t.data() + t.size()) {
      return value > 1 ? CellReading{CellStatus::AboveOne, 0} : CellReading{CellStatus::Value, value};
    }
  }
  const CellScan scan = ScanCell(t, mark_);
  switch (scan.shape) {
    case CellShape::Missing:
      return {CellStatus::Missing, 0};
    case CellShape::NonFinite:
      return {CellStatus::NonFinite, 0};
    case CellShape::Text:
      return {CellStatus::NotANumber, 0};
    case CellShape::Number:
      break;
  }
  // Decided on the text: a value like -1e-400 rounds to -0 but is negative.
  if (scan.negative && scan.nonzero) return {CellStatus::BelowZero, 0};
  if (!scan.nonzero) return {CellStatus::Value, 0.0};  // "-0" reads as +0
  const std::optional<double> value = NumberOf(t);
  if (!value) {
    // Beyond the binary64 range on one side or the other: far above 1, or
    // below the smallest subnormal, whose nearest binary64 is 0.
    return scan.order >= 0 ? CellReading{CellStatus::AboveOne, 0} : CellReading{CellStatus::Value, 0.0};
  }
  if (*value > 1) return {CellStatus::AboveOne, 0};
  return {CellStatus::Value, *value};
}

std::optional<double> CellReader::NumberOf(std::string_view t) {
  std::string_view s = t;
  if (s.front() == '+') s.remove_prefix(1);
  if (mark_ != '.') {
    // from_chars knows no other mark.
    scratch_.assign(s);
    std::replace(scratch_.begin(), scratch_.end(), mark_, '.');
    s = scratch_;
  }
  double value = 0;
  const auto [end, error] = portable::FromChars(s.data(), s.data() + s.size(), value);
  if (error == std::errc::result_out_of_range) return std::nullopt;
  assert(error == std::errc() && end == s.data() + s.size());
  return value;
}

CellReading CellReader::ReadLog(std::string_view t) {
  const bool negLog10 = scale_ == PValueScale::NegLog10;
  // p = 0: the log's infinity, or a log beyond binary64's range.
  const double zeroP = negLog10 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  // The sign a valid value has: + for -log10 p, - for ln p.
  const auto wrongSign = [&] { return CellReading{negLog10 ? CellStatus::NegativeLog10 : CellStatus::PositiveLn, 0}; };
  const CellScan scan = ScanCell(t, mark_);
  switch (scan.shape) {
    case CellShape::Missing:
      return {CellStatus::Missing, 0};
    case CellShape::Text:
      return {CellStatus::NotANumber, 0};
    case CellShape::NonFinite: {
      std::string_view word = t;
      if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
      if (EqualsIgnoringCase(word, "nan")) return {CellStatus::NonFinite, 0};
      if (scan.negative == negLog10) return wrongSign();
      return {CellStatus::Value, zeroP};
    }
    case CellShape::Number:
      break;
  }
  if (!scan.nonzero) return {CellStatus::Value, 0.0};  // "-0" reads as +0: p = 1
  if (scan.negative == negLog10) return wrongSign();
  const std::optional<double> value = NumberOf(t);
  if (!value) {
    // Beyond binary64's range: p is 0 when the log is huge, 1 when it is tiny.
    return {CellStatus::Value, scan.order < 0 ? 0.0 : zeroP};
  }
  return {CellStatus::Value, *value};
}

bool ReadsUnderOtherMark(std::string_view t, char mark) {
  const char other = mark == '.' ? ',' : '.';
  return t.find(other) != std::string_view::npos && ShapeOfCell(t, other) == CellShape::Number;
}

}  // namespace parvolane
