#!/usr/bin/env python3
"""Compares a recorded output file with a new one, token by token.

Where long double is not the x87 format (binary128 on ARM64), the statistics
carry more bits than on x86-64, so their last printed digits may differ from
the recorded corpus while everything else must not. Each line is split on
blanks into tokens and each token into numbers and the text between them:
the text must be equal; integers (digits only) must be equal; any other
number (a decimal mark or an exponent on either side) must agree within a
relative tolerance, |a - b| <= tolerance * max(|a|, |b|). The lines must be
as many. Blanks only separate tokens: a number printed one digit longer
moves the columns after it.

In a picture (SVG), the outlines of the letters inside <symbol id="glyph...">
come from FreeType, whose fixed-point products round differently on each
processor: --glyph-tolerance lets their numbers differ by that much
absolutely (a 64th of a unit, FreeType's own grid, is enough); the places
where the letters are drawn are compared like any other number.

Usage: compare.py [--tolerance T] [--glyph-tolerance G] [--decimal-comma] EXPECTED ACTUAL
Exits 0 when they agree, 1 (naming the first difference) when not.
"""

import argparse
import math
import re
import sys

# An optional sign, digits with at most one decimal mark, an optional
# exponent. A sign only counts where no letter, digit or closing bracket
# comes right before it (so "k-1" is text, "-1" and "=-1" are numbers).
NUMBER_DOT = re.compile(r"(?<![\w)\]])[-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?|(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?")
NUMBER_COMMA = re.compile(
    r"(?<![\w)\]])[-+]?(?:\d+(?:[.,]\d+)?|[.,]\d+)(?:[eE][-+]?\d+)?|(?:\d+(?:[.,]\d+)?|[.,]\d+)(?:[eE][-+]?\d+)?")
INTEGER = re.compile(r"[-+]?\d+")


def pieces(token, number):
    """The token as a list of ("text", s) and ("number", s) pieces."""
    out = []
    at = 0
    for match in number.finditer(token):
        if match.start() > at:
            out.append(("text", token[at:match.start()]))
        out.append(("number", match.group()))
        at = match.end()
    if at < len(token):
        out.append(("text", token[at:]))
    return out


def value(text):
    return float(text.replace(",", "."))


GLYPH_START = re.compile(r'<symbol\b[^>]*\bid="glyph')
GLYPH_END = "</symbol>"


def numbers_agree(expected, actual, tolerance, absolute=0.0):
    if absolute == 0 and INTEGER.fullmatch(expected) and INTEGER.fullmatch(actual):
        return expected == actual
    a = value(expected)
    b = value(actual)
    if a == b:
        return True
    if not (math.isfinite(a) and math.isfinite(b)):
        return False
    return abs(a - b) <= max(tolerance * max(abs(a), abs(b)), absolute)


def compare_texts(expected, actual, tolerance, decimal_comma=False, glyph_tolerance=0.0):
    """None when the texts agree, else a message naming the first difference."""
    number = NUMBER_COMMA if decimal_comma else NUMBER_DOT
    want_lines = expected.split("\n")
    got_lines = actual.split("\n")
    if len(want_lines) != len(got_lines):
        return f"{len(want_lines)} lines expected, {len(got_lines)} written"
    in_glyph = False
    for line_number, (want_line, got_line) in enumerate(zip(want_lines, got_lines), start=1):
        if glyph_tolerance > 0 and GLYPH_START.search(want_line):
            in_glyph = True
        absolute = glyph_tolerance if in_glyph else 0.0
        if GLYPH_END in want_line:
            in_glyph = False
        want_tokens = want_line.split()
        got_tokens = got_line.split()
        where = f"line {line_number}"
        if len(want_tokens) != len(got_tokens):
            return f"{where}: {len(want_tokens)} tokens expected, {len(got_tokens)} written\n  -{want_line}\n  +{got_line}"
        for want_token, got_token in zip(want_tokens, got_tokens):
            want = pieces(want_token, number)
            got = pieces(got_token, number)
            kinds_match = [kind for kind, _ in want] == [kind for kind, _ in got]
            if not kinds_match:
                return f"{where}: {want_token!r} expected, {got_token!r} written"
            for (kind, w), (_, g) in zip(want, got):
                if kind == "text" and w != g:
                    return f"{where}: {want_token!r} expected, {got_token!r} written"
                if kind == "number" and not numbers_agree(w, g, tolerance, absolute):
                    allowed = f"tolerance {tolerance:g}" + (f", {absolute:g} in a glyph" if absolute else "")
                    return f"{where}: {w} expected, {g} written ({allowed})"
    return None


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tolerance", type=float, default=1e-14, help="relative tolerance of non-integer numbers")
    parser.add_argument("--decimal-comma", action="store_true", help="a comma between digits is a decimal mark")
    parser.add_argument("--glyph-tolerance", type=float, default=0.0,
                        help="absolute tolerance of the numbers in an SVG glyph's outline")
    parser.add_argument("expected")
    parser.add_argument("actual")
    args = parser.parse_args(argv)
    texts = []
    for path in (args.expected, args.actual):
        with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
            texts.append(f.read())
    difference = compare_texts(texts[0], texts[1], args.tolerance, args.decimal_comma, args.glyph_tolerance)
    if difference is None:
        return 0
    print(difference)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
