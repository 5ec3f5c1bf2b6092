#include "plot/ticks.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "core/charconv.h"

namespace parvolane::plot {

namespace {

// Numbers are written and read with to_chars and from_chars, which ignore the
// process locale: a program that set a French LC_NUMERIC (the window does)
// would otherwise get "0,2" from printf and 0 from strtod("0.2"). With a
// precision, to_chars writes what printf writes in the C locale.
std::string Write(double value, std::chars_format format, int precision) {
  // Room for any double in fixed form (309 digits) with the decimals the
  // callers ask for (at most the 324 of the smallest subnormal).
  std::array<char, 700> buffer;
  const std::to_chars_result written =
      portable::ToChars(buffer.data(), buffer.data() + buffer.size(), value, format, precision);
  assert(written.ec == std::errc());
  return std::string(buffer.data(), written.ptr);
}

// The double nearest to a decimal text written by Write.
double ReadNumber(const std::string& text) {
  double value = 0;
  [[maybe_unused]] const std::from_chars_result read = portable::FromChars(text.data(), text.data() + text.size(), value);
  assert(read.ec == std::errc() && read.ptr == text.data() + text.size());
  return value;
}

// Decimal exponent of a positive finite x: floor(log10(x)), corrected where
// log10 rounds across an integer (x just below a power of ten).
int DecimalExponent(double x) {
  int e = static_cast<int>(std::floor(std::log10(x)));
  if (std::pow(10.0, e) > x) --e;
  if (std::pow(10.0, e + 1) <= x) ++e;
  return e;
}

// The tick's value is read back from its label, so a tick labelled "0.3" is
// the double 0.3 and not 3 * 0.1.
Tick MakeTick(std::string label) {
  return {ReadNumber(label), std::move(label)};
}

// Drops trailing zeros of a fraction ("0.2500" -> "0.25", "3.000" -> "3").
std::string TrimFraction(std::string text) {
  if (text.find('.') == std::string::npos) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}


}  // namespace

double NiceNumber(double x, bool round) {
  assert(x > 0 && std::isfinite(x));
  const int e = DecimalExponent(x);
  const double power = std::pow(10.0, e);
  const double f = x / power;  // in [1, 10)
  double nice;
  if (round) {
    nice = f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10;
  } else {
    nice = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
  }
  return nice * power;
}

AxisTicks LinearTicks(double lo, double hi, int targetCount, double minStep) {
  assert(std::isfinite(lo) && std::isfinite(hi) && lo <= hi && targetCount >= 2);
  if (lo == hi) {
    lo -= 1;
    hi += 1;
  }
  const double range = NiceNumber(hi - lo, false);
  double step = NiceNumber(range / (targetCount - 1), true);
  if (step < minStep) step = NiceNumber(minStep, false);
  // A bound within a millionth of a step of a tick is on it: lo / step may
  // come out as 2.9999999999999996 for lo = 0.3, step = 0.1.
  const double slack = 1e-6;
  const double first = std::floor(lo / step + slack);
  const double last = std::ceil(hi / step - slack);
  const int decimals = std::max(0, -DecimalExponent(step));

  AxisTicks result;
  for (double i = first; i <= last; ++i) {
    result.ticks.push_back(MakeTick(Write(i * step, std::chars_format::fixed, decimals)));
  }
  result.lo = result.ticks.front().value;
  result.hi = result.ticks.back().value;
  return result;
}

std::string LogLabel(int mantissa, int exponent) {
  assert(mantissa >= 1 && mantissa <= 9);
  if (exponent >= -3 && exponent <= 3) {
    return TrimFraction(Write(mantissa * std::pow(10.0, exponent), std::chars_format::fixed, std::max(0, -exponent)));
  }
  return std::to_string(mantissa) + "e" + std::to_string(exponent);
}

std::string FormatNumber(double value, int significant) {
  assert(significant >= 1 && significant <= 17);
  if (value == 0) return "0";
  if (!std::isfinite(value)) return Write(value, std::chars_format::general, 1);
  // The exponent after rounding to `significant` digits: 9.996e-4 at three
  // digits is 0.001 and takes the positional form.
  const std::string scientific = Write(value, std::chars_format::scientific, significant - 1);
  const std::size_t e = scientific.find('e');
  // The exponent is written with its sign, "+" included, which from_chars
  // does not take.
  const std::size_t digits = e + (scientific[e + 1] == '+' ? 2 : 1);
  int exponent = 0;
  std::from_chars(scientific.data() + digits, scientific.data() + scientific.size(), exponent);
  if (exponent >= -3 && exponent < 5) {
    return TrimFraction(Write(value, std::chars_format::fixed, std::max(0, significant - 1 - exponent)));
  }
  return TrimFraction(scientific.substr(0, e)) + "e" + std::to_string(exponent);
}

AxisTicks LogTicks(double lo, double hi) {
  assert(lo > 0 && lo <= hi && std::isfinite(hi));
  if (lo == hi) {
    lo = std::pow(10.0, DecimalExponent(lo));
    hi = lo * 10;
  }
  AxisTicks result;
  if (std::log10(hi / lo) < 2) {
    // 1-2-5 ticks: the largest at or below lo up to the smallest at or above hi.
    static constexpr int Mantissas[] = {1, 2, 5};
    const double relative = 1e-12;  // a bound equal to a tick up to rounding is on it
    bool started = false;
    for (int e = DecimalExponent(lo) - 1;; ++e) {
      for (int m : Mantissas) {
        Tick tick = MakeTick(LogLabel(m, e));
        const double next = (m == 5 ? 10 : m == 2 ? 5 : 2) * std::pow(10.0, e);
        if (!started) {
          if (next <= lo * (1 + relative)) continue;  // a later tick is still at or below lo
          started = true;
        }
        result.ticks.push_back(std::move(tick));
        if (result.ticks.back().value >= hi * (1 - relative)) {
          result.lo = result.ticks.front().value;
          result.hi = result.ticks.back().value;
          return result;
        }
      }
    }
  }

  int eLo = DecimalExponent(lo);
  int eHi = DecimalExponent(hi);
  if (std::pow(10.0, eHi) < hi) ++eHi;
  const int decades = eHi - eLo;
  // Steps of 1, 2, 5, 10, 20, 50 ... decades, the first that leaves at most
  // eight labels.
  int step = 1;
  for (int scale = 1;; scale *= 10) {
    if (decades <= 7 * scale) { step = scale; break; }
    if (decades <= 14 * scale) { step = 2 * scale; break; }
    if (decades <= 35 * scale) { step = 5 * scale; break; }
  }
  eLo = static_cast<int>(std::floor(static_cast<double>(eLo) / step)) * step;
  eHi = static_cast<int>(std::ceil(static_cast<double>(eHi) / step)) * step;
  const bool minorMantissas = step == 1 && eHi - eLo <= 6;
  const bool minorDecades = step > 1 && eHi - eLo <= 60;
  for (int e = eLo; e <= eHi; ++e) {
    if ((e - eLo) % step == 0) {
      result.ticks.push_back(MakeTick(LogLabel(1, e)));
    } else if (minorDecades) {
      result.ticks.push_back({std::pow(10.0, e), {}});
    }
    if (minorMantissas && e < eHi) {
      for (int m = 2; m <= 9; ++m) result.ticks.push_back({m * std::pow(10.0, e), {}});
    }
  }
  result.lo = result.ticks.front().value;
  result.hi = result.ticks.back().value;
  return result;
}

}  // namespace parvolane::plot
