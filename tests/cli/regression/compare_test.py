#!/usr/bin/env python3
"""Tests of compare.py: what it lets through and what it must catch.

Run: python3 compare_test.py (from any folder). The fixture is one recorded
output of the corpus, expected/apply-profile.out, rewritten here with its
numbers nudged (must pass) or with one token changed (must fail).
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from compare import compare_texts  # noqa: E402

FIXTURE = os.path.join(HERE, "expected", "apply-profile.out")

# (expected, actual, tolerance, decimal comma, agrees)
CASES = [
    # Equal texts, and blanks that only move columns.
    ("reject 7 of 10 at 0.3035\n", "reject 7 of 10 at 0.3035\n", 1e-14, False, True),
    ("  u\tpcP\n  1\t0.5\n", "u pcP\n1    0.5\n", 1e-14, False, True),
    # A binary64 one ulp away, printed in full.
    ("alphaOpt 0.1\n", "alphaOpt 0.10000000000000002\n", 1e-14, False, True),
    ("p 6.3693812e-03\n", "p 6.3693812000000001e-03\n", 1e-14, False, True),
    # Beyond 1e-14, within 1e-10: a dependence model's case only.
    ("level 0.0968123456789\n", "level 0.0968123456790\n", 1e-14, False, False),
    ("level 0.0968123456789\n", "level 0.0968123456790\n", 1e-10, False, True),
    ("level 0.0968123456789\n", "level 0.0968123466789\n", 1e-10, False, False),
    # Integers, words and signs are never approximate.
    ("Optimal k is: 2\n", "Optimal k is: 3\n", 1e-10, False, False),
    ("1000000000000000001 draws\n", "1000000000000000002 draws\n", 1e-10, False, False),
    ("Decision: reject\n", "Decision: accept\n", 1e-10, False, False),
    ("shift -0.5\n", "shift 0.5\n", 1e-10, False, False),
    ("k-1 = 4\n", "k+1 = 4\n", 1e-10, False, False),
    ("p 1e-300\n", "p 0\n", 1e-10, False, False),
    ("p inf\n", "p nan\n", 1e-10, False, False),
    # The shape: a token or a line more or less, a number where text was.
    ("a 1 b\n", "a 1 b c\n", 1e-10, False, False),
    ("a\nb\n", "a\nb\n\n", 1e-10, False, False),
    ("k'=6\n", "k'=six\n", 1e-10, False, False),
    # JSON: the numbers inside keys and arrays.
    ('{"kOpt":6,"alphaOpt":0.3035}\n', '{"kOpt":6,"alphaOpt":0.30350000000000001}\n', 1e-14, False, True),
    ('{"kOpt":6,"alphaOpt":0.3035}\n', '{"kOpt":5,"alphaOpt":0.3035}\n', 1e-14, False, False),
    # A decimal comma where the case's locale writes one.
    ("alpha = 0,05\n", "alpha = 0,050000000000000003\n", 1e-14, True, True),
    ("alpha = 0,05\n", "alpha = 0,06\n", 1e-14, True, False),
    ("alpha = 0,05\n", "alpha = 0,050000000000000003\n", 1e-14, False, False),
]

# A picture's letters: (expected, actual, glyph tolerance, agrees).
GLYPH = '<symbol overflow="visible" id="glyph0-1">\n<path d="M 1.5 -0.03125 L 2 0 Z "/>\n</symbol>\n'
PLACED = '<use xlink:href="#glyph0-1" x="52.5" y="300.25"/>\n'
SVG_CASES = [
    (GLYPH + PLACED, GLYPH.replace("-0.03125", "-0.0273438") + PLACED, 1 / 64, True),
    (GLYPH + PLACED, GLYPH.replace("-0.03125", "-0.0273438") + PLACED, 0.0, False),
    (GLYPH + PLACED, GLYPH.replace("-0.03125", "-0.0625") + PLACED, 1 / 64, False),
    (GLYPH + PLACED, GLYPH.replace("M 1.5", "L 1.5") + PLACED, 1 / 64, False),
    (GLYPH + PLACED, GLYPH + PLACED.replace("52.5", "52.5039"), 1 / 64, False),
    (PLACED + '<path d="M 1.5 -0.03125"/>\n', PLACED + '<path d="M 1.5 -0.0273438"/>\n', 1 / 64, False),
]


def nudge(text, relative):
    """Every non-integer number of text times (1 + relative), in full digits."""
    def scaled(match):
        number = match.group()
        if re.fullmatch(r"\d+", number):
            return number
        return repr(float(number) * (1 + relative))
    return re.sub(r"\d+\.\d+(?:[eE][-+]?\d+)?", scaled, text)


class CompareTexts(unittest.TestCase):
    def test_table(self):
        for expected, actual, tolerance, comma, agrees in CASES:
            with self.subTest(expected=expected, actual=actual, tolerance=tolerance):
                difference = compare_texts(expected, actual, tolerance, comma)
                self.assertEqual(difference is None, agrees, difference)

    def test_glyph_outlines_alone_have_an_absolute_tolerance(self):
        for expected, actual, glyph_tolerance, agrees in SVG_CASES:
            with self.subTest(actual=actual, glyph_tolerance=glyph_tolerance):
                difference = compare_texts(expected, actual, 1e-14, glyph_tolerance=glyph_tolerance)
                self.assertEqual(difference is None, agrees, difference)

    def test_recorded_output_nudged_within_the_tolerance_passes(self):
        with open(FIXTURE, encoding="utf-8") as f:
            recorded = f.read()
        nudged = nudge(recorded, 3e-15)
        self.assertNotEqual(nudged, recorded)
        self.assertIsNone(compare_texts(recorded, nudged, 1e-14))
        self.assertIsNotNone(compare_texts(recorded, nudge(recorded, 3e-13), 1e-14))

    def test_every_single_digit_mutation_of_an_integer_fails(self):
        with open(FIXTURE, encoding="utf-8") as f:
            recorded = f.read()
        integers = [m for m in re.finditer(r"(?<![\d.])\d+(?![\d.])", recorded)]
        self.assertGreater(len(integers), 20)
        for match in integers:
            digit = recorded[match.end() - 1]
            changed = str((int(digit) + 1) % 10)
            mutated = recorded[:match.end() - 1] + changed + recorded[match.end():]
            with self.subTest(at=match.start()):
                self.assertIsNotNone(compare_texts(recorded, mutated, 1e-10))

    def test_the_command_line_exit_status(self):
        with open(FIXTURE, encoding="utf-8") as f:
            recorded = f.read()
        with tempfile.TemporaryDirectory() as folder:
            close = os.path.join(folder, "close.out")
            changed = os.path.join(folder, "changed.out")
            with open(close, "w", encoding="utf-8") as f:
                f.write(nudge(recorded, 3e-15))
            with open(changed, "w", encoding="utf-8") as f:
                f.write(recorded.replace("Decision: reject", "Decision: accept"))
            script = os.path.join(HERE, "compare.py")
            run = lambda *args: subprocess.run([sys.executable, script, *args], capture_output=True, text=True)
            self.assertEqual(run(FIXTURE, close).returncode, 0)
            failing = run("--tolerance", "1e-10", FIXTURE, changed)
            self.assertEqual(failing.returncode, 1)
            self.assertIn("'reject' expected, 'accept' written", failing.stdout)


if __name__ == "__main__":
    unittest.main()
