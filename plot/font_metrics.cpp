/*
 * Measures DejaVu Sans text from compiled-in tables. TableOf picks the regular or bold table,
 * DecodeAt walks the string one UTF-8 sequence at a time, and AdvanceOf finds each code point by
 * binary search, falling back to the table's fallback advance. Width sums the advances in integer
 * font units and scales once by size / unitsPerEm; Metrics and LineHeight scale the vertical
 * values the same way.
 */
#include "plot/font_metrics.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace parvolane::plot {

namespace {

struct Advance {
  char32_t codePoint;
  std::int32_t units;
};

inline constexpr std::size_t MaxGlyphs = 128;

struct FontTable {
  std::int32_t unitsPerEm;
  std::int32_t ascender;
  std::int32_t descender;
  std::int32_t height;
  std::int32_t fallback;
  std::array<Advance, MaxGlyphs> advances;
};

#include "plot/font_metrics_table.inc"

// Stops the build if the included table lists more glyphs than the array can hold.
static_assert(GlyphCount <= MaxGlyphs);

const FontTable& TableOf(const Font& font) { return font.bold ? DejaVuSansBoldTable : DejaVuSansTable; }

std::int32_t AdvanceOf(const FontTable& table, char32_t c) {
  const Advance* begin = table.advances.data();
  const Advance* end = begin + GlyphCount;
  // lower_bound needs the first GlyphCount entries sorted by code point; a code point that is not
  // found gets the fallback advance.
  const Advance* found =
      std::lower_bound(begin, end, c, [](const Advance& a, char32_t code) { return a.codePoint < code; });
  return found != end && found->codePoint == c ? found->units : table.fallback;
}

// The length of the UTF-8 sequence starting at text[at] and its code point;
// 1 and no code point for a byte that does not start a valid sequence.
struct Decoded {
  std::size_t length = 1;
  bool valid = false;
  char32_t codePoint = 0;
};

Decoded DecodeAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, true, lead};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  // A sequence cut short by the end of the text counts as one invalid byte, and decoding resumes
  // at the byte after it.
  if (at + length > text.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, which is below 0x80), values above U+10FFFF, and
  // surrogates.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {length, true, code};
}

}  // namespace

double DejaVuSansMeasure::Width(const std::string& text, const Font& font) const {
  const FontTable& table = TableOf(font);
  // Summed in font units, exactly, and scaled once.
  std::int64_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = DecodeAt(text, at);
    units += d.valid ? AdvanceOf(table, d.codePoint) : table.fallback;
    at += d.length;
  }
  return static_cast<double>(units) * font.size / table.unitsPerEm;
}

FontMetrics DejaVuSansMeasure::Metrics(const Font& font) const {
  const FontTable& table = TableOf(font);
  const double scale = font.size / table.unitsPerEm;
  // The descender is negative in font units, so it is negated to give a positive descent.
  return {table.ascender * scale, -table.descender * scale};
}

double DejaVuSansMeasure::LineHeight(const Font& font) const {
  const FontTable& table = TableOf(font);
  return table.height * font.size / table.unitsPerEm;
}

}  // namespace parvolane::plot
