#pragma once

// Axis ticks: where the marks of an axis go and what they read, decided by
// pure functions so that the layout can be tested without pixels.
//
// Linear axes use the "nice numbers" of Heckbert ("Nice numbers for graph
// labels", Graphics Gems, 1990): the tick step is 1, 2 or 5 times a power of
// ten, chosen so that about targetCount ticks cover the range, and the axis
// is widened to the ticks just outside it ("loose labelling": every datum
// lies between two labelled ticks).
//
// Log axes put their labelled ticks at powers of ten. A range that spans
// less than two decades gets 2 and 5 between them as well (1, 2, 5, 10, 20,
// ...), since two or three labelled decades alone say little about values
// inside them. A range of many decades labels every 2nd, 5th, 10th, ...
// decade so that at most eight labels stand on the axis.
//
// Labels are plain text, the way R prints p-values: positional from 0.001 to
// 1000 ("0.001", "0.01", "0.5", "20"), where a reader takes in the zeros at
// a glance and where p-values in papers are written that way; beyond, the
// exponent form "1e-4", "2e-10", "1e5" (without R's padding zero), because
// counting five or more zeros is where readers misread. No superscripts: the
// same text then serves SVG, PNG and the tests.

#include <string>
#include <vector>

namespace parvolane::plot {

struct Tick {
  double value = 0;   // the double nearest to the label's decimal value
  std::string label;  // empty for an unlabelled (minor) tick
};

struct AxisTicks {
  double lo = 0;  // the axis range, which covers the range asked for
  double hi = 1;
  std::vector<Tick> ticks;  // ascending; labelled and minor ticks together
};

// Returns Heckbert's nice number near x > 0: with round, the nearest of 1, 2,
// 5, 10 times a power of ten (1.5, 3 and 7 times it are the boundaries);
// without, the smallest such number >= x.
//   NiceNumber(0.37, true) -> 0.5     NiceNumber(0.37, false) -> 0.5
//   NiceNumber(1400, true) -> 1000    NiceNumber(1400, false) -> 2000
double NiceNumber(double x, bool round);

// Returns the loose ticks of [lo, hi] with about targetCount ticks (>= 2):
// the step is NiceNumber(NiceNumber(hi - lo, false) / (targetCount - 1),
// true), at least minStep (pass 1 for an axis of counts, whose ticks must be
// whole numbers), and the axis runs from the tick at or below lo to the tick
// at or above hi. Every label has the decimals the step needs, as Heckbert
// writes them ("0.0", "0.2", ... "1.0"; never "0.20000000000000001"). lo =
// hi is widened to lo - 1, hi + 1 first. Requires finite lo <= hi.
//   LinearTicks(0, 1)         -> 0 .. 1, ticks "0.0", "0.2", "0.4", "0.6", "0.8", "1.0"
//   LinearTicks(0.13, 0.92)   -> 0 .. 1, the same ticks
//   LinearTicks(1, 2, 5, 1)   -> 1 .. 2, ticks 1, 2
AxisTicks LinearTicks(double lo, double hi, int targetCount = 5, double minStep = 0);

// Returns the ticks of a log axis covering [lo, hi] (see the header comment):
// the axis is widened to the labelled ticks at or outside lo and hi. Minor,
// unlabelled ticks mark 2 .. 9 times each power of ten when labels stand at
// every decade over at most six decades, and the unlabelled decades when
// labels skip decades. lo = hi is widened to the decade around it.
// Requires 0 < lo <= hi, both finite.
//   LogTicks(1e-4, 1)   -> 1e-4 .. 1, labels "1e-4", "0.001", "0.01", "0.1", "1"
//   LogTicks(0.02, 0.3) -> 0.02 .. 0.5, labels "0.02", "0.05", "0.1", "0.2", "0.5"
AxisTicks LogTicks(double lo, double hi);

// Returns the label of mantissa * 10^exponent (mantissa 1 .. 9) in the form
// described above.
//   (1, -4) -> "1e-4"   (1, -3) -> "0.001"   (5, 0) -> "5"   (2, 4) -> "2e4"
std::string LogLabel(int mantissa, int exponent);

// Returns value rounded to `significant` significant digits (1 .. 17),
// trailing zeros dropped, in the forms LogLabel uses: positional for
// 0.001 <= |value| < 100000 (whole digits all kept: 12345 at three digits is
// "12345"), otherwise "1.5e-7". A reader of a figure needs
// three or four digits; the grid's alpha' is shown with 15, as the
// companion's message shows it. Zero is "0"; NaN and infinities "nan", "inf", "-inf".
//   FormatNumber(0.0493196, 3) -> "0.0493"   FormatNumber(1.5e-7, 3) -> "1.5e-7"
//   FormatNumber(0.0001, 3) -> "1e-4"        FormatNumber(0.18900000000000003, 15) -> "0.189"
std::string FormatNumber(double value, int significant);

}  // namespace parvolane::plot
