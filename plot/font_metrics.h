#pragma once

// DejaVu Sans measured without the font file: the advance widths and
// vertical metrics of DejaVu Sans and DejaVu Sans Bold, taken from Debian's
// fonts-dejavu-core by tools/dejavu-metrics.py into a committed table.
//
// The Cairo renderer sets text with the toy text API, which applies no
// kerning: a line's advance is the sum of its characters' advances, each the
// font's unhinted advance scaled by size / units per em (the renderer turns
// hinting of metrics off). So a layout made with this measure is the one the
// renderer makes, and a picture drawn where there is no Cairo and no font
// file (plot/svg.h in a browser) keeps the same tick labels and places its
// labels as the companion does.

#include <string>

#include "plot/layout.h"

namespace parvolane::plot {

class DejaVuSansMeasure : public TextMeasure {
 public:
  // The sum of the characters' advances, text read as UTF-8. A character
  // outside the table (printable ASCII and the pictures' other characters:
  // α δ ′ ≤ ≥ − · and a few more) and each byte that is not valid UTF-8 take
  // the font's average advance.
  double Width(const std::string& text, const Font& font) const override;
  // Cairo's font extents for the face: the 'hhea' ascender and descender
  // scaled to the size.
  FontMetrics Metrics(const Font& font) const override;
  // The distance between baselines Cairo reports (its font extents' height).
  double LineHeight(const Font& font) const;
};

}  // namespace parvolane::plot
