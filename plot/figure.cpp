#include "plot/figure.h"

#include <utility>

namespace parvolane::plot {

Axis MakeLinearAxis(std::string label, double lo, double hi, double minStep, bool tight) {
  // A tight axis keeps its own range, so more candidate ticks are asked for:
  // Heckbert's step for 1 .. 1029 at five ticks is 500, leaving two inside.
  AxisTicks ticks = LinearTicks(lo, hi, tight ? 8 : 5, minStep);
  Axis axis{std::move(label), AxisScale::Linear, ticks.lo, ticks.hi, {}};
  if (tight) {
    axis.lo = lo;
    axis.hi = hi;
    for (Tick& tick : ticks.ticks) {
      if (tick.value >= lo && tick.value <= hi) axis.ticks.push_back(std::move(tick));
    }
  } else {
    axis.ticks = std::move(ticks.ticks);
  }
  return axis;
}

Axis MakeLogAxis(std::string label, double lo, double hi) {
  AxisTicks ticks = LogTicks(lo, hi);
  return {std::move(label), AxisScale::Log, ticks.lo, ticks.hi, std::move(ticks.ticks)};
}

}  // namespace parvolane::plot
