#!/usr/bin/env python3
"""Writes plot/font_metrics_table.inc: the advance widths and vertical
metrics of DejaVu Sans and DejaVu Sans Bold that plot/font_metrics.cpp
measures text with where there is no font file (the WebAssembly build).

Reads the TrueType files of Debian's fonts-dejavu-core with nothing but the
standard library: the 'head', 'hhea', 'hmtx', 'maxp', 'cmap', 'OS/2' and
'name' tables.

    tools/dejavu-metrics.py [REGULAR.ttf BOLD.ttf] > plot/font_metrics_table.inc

The table is committed; the build never runs this.
"""

import struct
import sys

DEFAULT_FONTS = (
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
)

# Printable ASCII and every other character the pictures' words and numbers
# use or are likely to (Greek letters of the formulas, primes, relations,
# typographic quotes and dashes); anything else takes the fallback width.
EXTRA = "αβδμρσ′″≤≥≠≈±×·−–—‘’“”…∞µ°"
CODE_POINTS = sorted(set(range(0x20, 0x7F)) | {ord(c) for c in EXTRA})


def tables(data):
    count = struct.unpack_from(">H", data, 4)[0]
    out = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        out[tag.decode("latin-1")] = data[offset:offset + length]
    return out


def cmap_of(cmap):
    """Code point -> glyph id from the Unicode subtable (format 12 or 4)."""
    count = struct.unpack_from(">H", cmap, 2)[0]
    subtables = {}
    for i in range(count):
        platform, encoding, offset = struct.unpack_from(">HHI", cmap, 4 + 8 * i)
        subtables[(platform, encoding)] = offset
    for key in ((3, 10), (0, 4), (3, 1), (0, 3)):
        if key not in subtables:
            continue
        at = subtables[key]
        fmt = struct.unpack_from(">H", cmap, at)[0]
        mapping = {}
        if fmt == 12:
            groups = struct.unpack_from(">I", cmap, at + 12)[0]
            for g in range(groups):
                start, end, glyph = struct.unpack_from(">III", cmap, at + 16 + 12 * g)
                for c in range(start, end + 1):
                    mapping[c] = glyph + c - start
            return mapping
        if fmt == 4:
            segs = struct.unpack_from(">H", cmap, at + 6)[0] // 2
            ends = struct.unpack_from(">%dH" % segs, cmap, at + 14)
            starts = struct.unpack_from(">%dH" % segs, cmap, at + 16 + 2 * segs)
            deltas = struct.unpack_from(">%dh" % segs, cmap, at + 16 + 4 * segs)
            range_at = at + 16 + 6 * segs
            offsets = struct.unpack_from(">%dH" % segs, cmap, range_at)
            for s in range(segs):
                for c in range(starts[s], ends[s] + 1):
                    if c == 0xFFFF:
                        continue
                    if offsets[s] == 0:
                        glyph = (c + deltas[s]) & 0xFFFF
                    else:
                        where = range_at + 2 * s + offsets[s] + 2 * (c - starts[s])
                        glyph = struct.unpack_from(">H", cmap, where)[0]
                        if glyph:
                            glyph = (glyph + deltas[s]) & 0xFFFF
                    if glyph:
                        mapping[c] = glyph
            return mapping
    raise SystemExit("no Unicode cmap subtable")


def version_of(name):
    count, strings = struct.unpack_from(">2xHH", name, 0)
    for i in range(count):
        platform, encoding, _, name_id, length, offset = struct.unpack_from(">6H", name, 6 + 12 * i)
        if name_id == 5 and platform == 3 and encoding == 1:
            return name[strings + offset:strings + offset + length].decode("utf-16-be")
    return "unknown"


def metrics(path):
    with open(path, "rb") as f:
        t = tables(f.read())
    units = struct.unpack_from(">H", t["head"], 18)[0]
    ascender, descender, line_gap = struct.unpack_from(">hhh", t["hhea"], 4)
    long_metrics = struct.unpack_from(">H", t["hhea"], 34)[0]
    advances = [struct.unpack_from(">H", t["hmtx"], 4 * i)[0] for i in range(long_metrics)]
    average = struct.unpack_from(">h", t["OS/2"], 2)[0]
    glyphs = cmap_of(t["cmap"])

    def advance(c):
        glyph = glyphs.get(c)
        if glyph is None:
            raise SystemExit("%s has no glyph for U+%04X" % (path, c))
        return advances[min(glyph, long_metrics - 1)]

    return {
        "version": version_of(t["name"]),
        "units": units,
        "ascender": ascender,
        "descender": descender,
        # FreeType's face height: the hhea line spacing.
        "height": ascender - descender + line_gap,
        "average": average,
        "advances": [(c, advance(c)) for c in CODE_POINTS],
    }


def table(name, m):
    lines = ["// %s" % m["version"],
             "inline constexpr FontTable %s = {" % name,
             "    %d,  // units per em" % m["units"],
             "    %d,  // hhea ascender" % m["ascender"],
             "    %d,  // hhea descender (negative: below the baseline)" % m["descender"],
             "    %d,  // ascender - descender + line gap" % m["height"],
             "    %d,  // OS/2 average advance: the width of a character not listed" % m["average"],
             "    {{"]
    row = []
    for c, a in m["advances"]:
        row.append("{0x%04X, %d}," % (c, a))
        if len(row) == 6:
            lines.append("        " + " ".join(row))
            row = []
    if row:
        lines.append("        " + " ".join(row))
    lines.append("    }},")
    lines.append("};")
    return "\n".join(lines)


def main():
    regular, bold = sys.argv[1:3] if len(sys.argv) >= 3 else DEFAULT_FONTS
    print("// Generated by tools/dejavu-metrics.py from Debian's fonts-dejavu-core; do not edit.")
    print("// Advance widths in font units by code point, ascending.")
    print("inline constexpr std::size_t GlyphCount = %d;" % len(CODE_POINTS))
    print()
    print(table("DejaVuSansTable", metrics(regular)))
    print()
    print(table("DejaVuSansBoldTable", metrics(bold)))


if __name__ == "__main__":
    main()
