"""The Python module against the companion: every value the module returns
is bit for bit the one `parvolane-search ... --json` prints for the same
parameters, and every error carries the companion's message.

The companion is the build's own (PARVOLANE_SEARCH, set by CTest)."""

import doctest
import json
import math
import os
import re
import subprocess
import tempfile

import numpy as np
import pandas as pd
import pytest

import parvolane

COMPANION = os.environ.get("PARVOLANE_SEARCH", "")
needs_companion = pytest.mark.skipif(not COMPANION, reason="PARVOLANE_SEARCH names no companion")

# The companion's option for each keyword argument.
OPTIONS = {
    "alpha": "--alpha", "tests": "--tests", "k_fixed": "--k-fixed", "alpha_fixed": "--alpha-fixed",
    "precision": "--precision", "effect": "--effect", "single_power": "--single-power",
    "with_effect": "--with-effect", "rho": "--rho", "correlation": "--correlation", "meff": "--meff",
    "meff_method": "--meff-method", "two_sided": "--two-sided", "simulations": "--simulations", "seed": "--seed",
    "replicated": "--replicated", "pc_method": "--pc-method", "profile": "--profile", "adjust": "--adjust",
    "target": "--target", "log_p": "--log-p",
}
FLAGS = ("two_sided", "profile")

# Correlation matrices of four tests: all correlations equal (the exact
# route, as rho = 0.25), unequal (simulated), and one that is symmetric with
# unit diagonal but not positive semidefinite.
EQUAL = np.array([[1, .25, .25, .25], [.25, 1, .25, .25], [.25, .25, 1, .25], [.25, .25, .25, 1]])
UNEQUAL = np.array([[1, .6, .3, .1], [.6, 1, .4, .2], [.3, .4, 1, .5], [.1, .2, .5, 1]])
NOT_PSD = np.array([[1, .9, -.9, 0], [.9, 1, .9, 0], [-.9, .9, 1, 0], [0, 0, 0, 1]])
ASYMMETRIC = np.array([[1, .3, .3, .3], [.3, 1, .3, .3], [.3, .31, 1, .3], [.3, .3, .3, 1]])
MATRIX_FILES = tempfile.mkdtemp(prefix="parvolane-matrices-")


def companion(*args, stdin=""):
    run = subprocess.run([COMPANION, *args], input=stdin, capture_output=True, text=True, check=False)
    return run.returncode, run.stdout, run.stderr


def matrix_file(matrix):
    """The matrix as the companion's --correlation reads it, one row a line."""
    text = "\n".join(" ".join(repr(float(v)) for v in row) for row in matrix) + "\n"
    path = os.path.join(MATRIX_FILES, f"m{abs(hash(text))}.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def option_args(kwargs):
    # repr() is the shortest text that reads back to the same double.
    args = []
    for name, value in kwargs.items():
        if name in FLAGS:
            args += [OPTIONS[name]] if value else []
        elif name == "correlation":
            args += [OPTIONS[name], matrix_file(value)]
        elif isinstance(value, str):
            args += [OPTIONS[name], value]
        else:
            args += [OPTIONS[name], repr(value)]
    return args


def same(ours, theirs, where):
    """One value against the companion's JSON value, floats by bit pattern."""
    if isinstance(theirs, dict):
        assert list(ours) == list(theirs), f"{where}: {list(ours)} != {list(theirs)}"
        for key, value in theirs.items():
            same(ours[key], value, f"{where}.{key}")
    elif isinstance(theirs, list):
        assert isinstance(ours, list) and len(ours) == len(theirs), f"{where}: {ours!r} != {theirs!r}"
        for i, value in enumerate(theirs):
            same(ours[i], value, f"{where}[{i}]")
    elif theirs is None:
        missing = ours is None or ours is pd.NA or (isinstance(ours, float) and math.isnan(ours))
        assert missing, f"{where}: {ours!r}, the companion has null"
    elif isinstance(theirs, bool):
        assert isinstance(ours, (bool, np.bool_)) and bool(ours) == theirs, f"{where}: {ours!r} != {theirs!r}"
    elif isinstance(theirs, float):
        assert float(ours).hex() == theirs.hex(), f"{where}: {float(ours).hex()} != {theirs.hex()}"
    else:
        assert ours == theirs and type(theirs)(ours) == theirs, f"{where}: {ours!r} != {theirs!r}"


def companion_error(stderr, status):
    """The companion's message as the module words it: a usage error's first
    line with the option's name turned into the argument's, any other error
    whole (the program's name starts its context line, when it has one); a
    matrix file's error names the argument instead of the file and its line."""
    prefix = "parvolane-search: "
    text = stderr[len(prefix):] if stderr.startswith(prefix) else stderr
    if status == 2:
        text = text.split("\n")[0]
        for name, option in OPTIONS.items():
            if text.startswith(option + " "):
                text = name + text[len(option):]
        return ValueError, text
    assert status == 1
    text = text.rstrip("\n")
    if text.startswith('the correlation matrix "'):
        text = "correlation: " + re.sub(r"^line \d+: ", "", text.split("\n", 1)[1])
    return None, text


def check_error(call, status, stderr, expected):
    usage_class, message = companion_error(stderr, status)
    with pytest.raises(Exception) as raised:
        call()
    assert type(raised.value) is (usage_class or expected)
    assert str(raised.value) == message


# ------------------------------------------------------------------ search

SEARCHES = [
    {},
    {"alpha": 0.05, "tests": 8},
    {"tests": 20, "k_fixed": 5},
    {"tests": 10, "alpha_fixed": 0.1},
    {"alpha": 0.1, "tests": 5, "precision": 0.001},
    {"alpha": 0.001, "tests": 3, "k_fixed": 1, "alpha_fixed": 0.0005},
    {"tests": 3, "k_fixed": 5},
    {"alpha": 1.5, "tests": 3},
    {"alpha": 1e-9, "tests": 2},
    {"tests": 1029, "k_fixed": 600},
    {"tests": 10, "rho": 0.3},
    {"tests": 10, "k_fixed": 6, "rho": 0.3, "two_sided": True},
    {"rho": 0.0},
    {"correlation": EQUAL},
    {"correlation": UNEQUAL, "simulations": 2000, "seed": 7},
    {"alpha": 0.1, "tests": 4, "correlation": UNEQUAL, "simulations": 1000, "two_sided": True},
    {"tests": 10, "replicated": 3},
    {"tests": 10, "k_fixed": 8, "replicated": 3},
    {"tests": 10, "replicated": 10},
    {"tests": 10, "replicated": 3, "rho": 0.3},
]


@needs_companion
@pytest.mark.parametrize("kwargs", SEARCHES, ids=repr)
def test_search_matches_the_companion(kwargs):
    status, out, err = companion("search", "--json", *option_args(kwargs))
    assert status == 0, err
    theirs = json.loads(out)
    ours = parvolane.search(**kwargs)
    assert list(ours) == list(theirs)
    for key, value in theirs.items():
        same(ours[key], value, key)


SEARCH_ERRORS = [
    ({"tests": 1030}, ArithmeticError),
    ({"tests": 2000, "k_fixed": 3}, ArithmeticError),
    ({"precision": 0.0}, ArithmeticError),
    ({"tests": 4, "rho": 1.0}, None),
    ({"tests": 4, "rho": -0.1}, None),
    ({"tests": 4, "rho": 0.3, "correlation": EQUAL}, None),
    ({"tests": 4, "rho": 0.3, "simulations": 5000}, None),
    ({"correlation": UNEQUAL, "simulations": 500}, None),
    ({"correlation": NOT_PSD}, ValueError),
    ({"correlation": ASYMMETRIC}, ValueError),
    ({"correlation": UNEQUAL[:3, :3] * 2 - np.eye(3)}, ValueError),
    ({"tests": 5, "correlation": EQUAL}, ValueError),
    ({"tests": 10, "replicated": 11}, None),
    ({"tests": 10, "replicated": 0}, None),
    ({"tests": 10, "k_fixed": 2, "replicated": 3}, None),
]


@needs_companion
@pytest.mark.parametrize("kwargs,expected", SEARCH_ERRORS, ids=repr)
def test_search_errors_match_the_companion(kwargs, expected):
    status, _, err = companion("search", "--json", *option_args(kwargs))
    check_error(lambda: parvolane.search(**kwargs), status, err, expected)


# ------------------------------------------------------------------- rules

RULES = [
    {"tests": 8},
    {"tests": 8, "effect": 0.5},
    {"tests": 6, "single_power": 0.3, "with_effect": 3},
    {"alpha": 0.01, "tests": 4, "precision": 0.001, "effect": 1.0, "with_effect": 2},
    {"alpha": 0.01, "tests": 3, "precision": 0.25},
    {"alpha": 0.01, "tests": 3, "precision": 0.25, "effect": 2.0},
    {"alpha": 1e-9, "tests": 2, "effect": 0.0},
    {"tests": 6, "rho": 0.3},
    {"alpha": 1e-320, "tests": 10, "rho": 0.3},
    {"tests": 4, "rho": 0.2, "effect": 0.5, "two_sided": True},
    {"correlation": EQUAL, "single_power": 0.4, "with_effect": 2},
    {"correlation": UNEQUAL, "simulations": 1000, "effect": 0.5},
    {"tests": 10, "replicated": 3},
    {"tests": 10, "replicated": 3, "effect": 0.5},
    {"tests": 10, "replicated": 3, "rho": 0.3},
]

RULE_COLUMNS = ["kp", "kOpt", "alphaOpt", "level", "alphaCritical", "bestDiff"]
MODEL_RULE_COLUMNS = ["levelStdError", "levelIndependent", "independentAlphaOpt", "independentRuleLevel"]


@needs_companion
@pytest.mark.parametrize("kwargs", RULES, ids=repr)
def test_rules_match_the_companion(kwargs):
    status, out, err = companion("rules", "--json", *option_args(kwargs))
    assert status == 0, err
    theirs = json.loads(out)
    table = parvolane.rules(**kwargs)
    power = "power" in theirs["rules"][0]
    model = "dependence" in theirs
    assert list(table.columns) == (RULE_COLUMNS + (["power"] if power else []) + ["note"] +
                                   (MODEL_RULE_COLUMNS if model else []))
    assert len(table) == len(theirs["rules"])
    for i, row in enumerate(theirs["rules"]):
        for column in table.columns:
            same(table[column].iloc[i], row.get(column), f"row {i} {column}")
    attributes = {key: value for key, value in theirs.items() if key != "rules"}
    assert list(table.attrs) == list(attributes)
    for key, value in attributes.items():
        if isinstance(value, dict):
            assert list(table.attrs[key]) == list(value)
            for inner, v in value.items():
                same(table.attrs[key][inner], v, f"{key}.{inner}")
        else:
            same(table.attrs[key], value, key)


RULE_ERRORS = [
    ({"tests": 4, "effect": -1.0}, None),
    ({"tests": 4, "single_power": 1.5}, None),
    ({"tests": 4, "effect": 0.5, "with_effect": 9}, None),
    ({"tests": 4, "single_power": 0.5, "with_effect": 0}, None),
    ({"alpha": 1.5, "tests": 4, "effect": 0.5}, None),
    ({"tests": 1030}, ArithmeticError),
    ({"tests": 1030, "effect": 0.5}, ArithmeticError),
    ({"tests": 4, "rho": 1.5}, None),
    ({"correlation": NOT_PSD}, ValueError),
    ({"tests": 10, "replicated": 11}, None),
    ({"tests": 10, "replicated": 0}, None),
]


@needs_companion
@pytest.mark.parametrize("kwargs,expected", RULE_ERRORS, ids=repr)
def test_rules_errors_match_the_companion(kwargs, expected):
    status, _, err = companion("rules", "--json", *option_args(kwargs))
    check_error(lambda: parvolane.rules(**kwargs), status, err, expected)


def test_rules_refuse_what_the_companion_cannot_be_given():
    # The companion reads no infinity, and its parser refuses the other two
    # before the library sees them.
    with pytest.raises(ValueError, match=r"^effect must be a finite number >= 0, got inf$"):
        parvolane.rules(tests=4, effect=math.inf)
    with pytest.raises(ValueError, match="^effect and the single power set the same thing; give one of them$"):
        parvolane.rules(tests=4, effect=0.5, single_power=0.5)
    with pytest.raises(ValueError, match="^with_effect needs an effect or a single power$"):
        parvolane.rules(tests=4, with_effect=2)


# ------------------------------------------------------------------- apply

# Ten p-values of which some five look real: each method's pcP of "fewer
# than 3 are real" lands on its own side of alpha = 0.05 (fisher and stouffer
# reject, the others do not).
TEN = [0.001, 0.004, 0.01, 0.02, 0.03, 0.2, 0.35, 0.5, 0.7, 0.9]
PC_METHODS = [None, "rule", "bonferroni", "simes", "fisher", "stouffer", "holm-min"]
# The same kind of set as -log10 p and as ln p, led by p = 1e-3796 and
# 1e-400, which binary64 rounds to 0: the p-value keys are then 0 while their
# XLog10 stay finite.
TEN_LOG10 = [3796.0, 400.0, 2.3, 2.0, 1.7, 1.5, 0.7, 0.45, 0.3, 0.05]
TEN_LN = [-8740.6, -921.0, -5.3, -4.6, -3.9, -3.5, -1.6, -1.0, -0.7, -0.1]

APPLIES = [
    ([0.01, 0.02, 0.5], {}),
    ([0.001, 0.002, 0.5], {"k_fixed": 2}),
    ([0.3, 0.001, 0.04, 0.8, 0.02, 0.6, 0.05, 0.011, 0.9, 0.2], {"alpha": 0.01}),
    ([0.01, 0.04, 0.3, 0.9], {"k_fixed": 2, "alpha_fixed": 0.05}),
    ([0.0, 1.0, 0.5], {"precision": 0.001}),
    ([0.2, 0.3], {"alpha": 1.5}),
    ([0.01, 0.04, 0.3, 0.9], {"rho": 0.3}),
    ([0.01, 0.04, 0.3, 0.9], {"rho": 0.3, "two_sided": True, "k_fixed": 2}),
    ([0.01, 0.04, 0.3, 0.9], {"correlation": EQUAL}),
    ([0.01, 0.04, 0.3, 0.9], {"correlation": UNEQUAL, "simulations": 3000, "seed": 11}),
    ([0.01, 0.04, 0.3, 0.9], {"correlation": UNEQUAL, "meff_method": "nyholt"}),
    ([0.01, 0.04, 0.3, 0.9], {"correlation": UNEQUAL, "meff_method": "galwey", "alpha": 0.1}),
    ([0.01, 0.04, 0.3, 0.9], {"meff": 2.5}),
    *[(TEN, {"replicated": 3} | ({"pc_method": m} if m else {})) for m in PC_METHODS],
    (TEN, {"pc_method": "fisher"}),
    (TEN, {"replicated": 3, "rho": 0.3}),
    (TEN, {"pc_method": "holm-min", "meff": 5.0}),
    (TEN, {"profile": True, "pc_method": "simes"}),
    (TEN, {"profile": True}),
    (TEN, {"profile": True, "k_fixed": 4}),
    *[(values, {"log_p": scale} | kwargs) for scale, values in (("log10", TEN_LOG10), ("ln", TEN_LN))
      for kwargs in ({}, {"replicated": 2, "pc_method": "fisher"}, {"replicated": 2, "pc_method": "stouffer"},
                     {"profile": True}, {"profile": True, "pc_method": "simes"}, {"rho": 0.3}, {"meff": 2.5})],
    ([math.inf, 0.5, 3.0, 1.2], {"log_p": "log10", "k_fixed": 2}),
    ([-math.inf, -0.5, -3.0, -1.2], {"log_p": "ln", "replicated": 2, "pc_method": "fisher"}),
]


@needs_companion
@pytest.mark.parametrize("pvalues,kwargs", APPLIES, ids=repr)
def test_apply_matches_the_companion(pvalues, kwargs):
    status, out, err = companion("apply", "--json", *option_args(kwargs), "-",
                                 stdin="\n".join(repr(p) for p in pvalues))
    assert status == 0, err
    theirs = json.loads(out)
    # A list, a NumPy array, and a Series with a missing value all give the same answer.
    for given in (pvalues, np.array(pvalues), pd.Series(pvalues + [np.nan])):
        ours = parvolane.apply(given, **kwargs)
        assert list(ours) == list(theirs)
        for key, value in theirs.items():
            same(ours[key], value, key)


APPLY_ERRORS = [
    ([0.01, 0.02, 0.5], {"k_fixed": 5}, ValueError),
    ([0.01, 0.02], {"alpha": 1e-9}, ValueError),
    ([0.01, 0.02], {"k_fixed": 2, "alpha_fixed": 0.5}, ValueError),
    ([0.5] * 1030, {}, ArithmeticError),
    ([0.01, 0.04, 0.3, 0.9], {"meff": 5.0}, None),
    ([0.01, 0.04, 0.3, 0.9], {"meff": 0.5}, None),
    ([0.01, 0.04, 0.3, 0.9], {"meff_method": "nyholt"}, None),
    ([0.01, 0.04, 0.3, 0.9], {"correlation": UNEQUAL, "meff_method": "cheverud"}, None),
    ([0.01, 0.04, 0.3, 0.9], {"meff": 2.0, "rho": 0.3}, None),
    ([0.01, 0.04, 0.3], {"correlation": EQUAL}, ValueError),
    ([0.01, 0.04, 0.3, 0.9], {"correlation": NOT_PSD}, ValueError),
    (TEN, {"replicated": 11}, None),
    (TEN, {"replicated": 0}, None),
    (TEN, {"replicated": 2, "profile": True}, None),
    (TEN, {"meff": 5.0, "profile": True}, None),
    (TEN, {"meff": 5.0, "replicated": 2}, None),
    (TEN, {"log_p": "log2"}, None),
]


@needs_companion
@pytest.mark.parametrize("pvalues,kwargs,expected", APPLY_ERRORS, ids=lambda v: repr(v)[:40])
def test_apply_errors_match_the_companion(pvalues, kwargs, expected):
    status, _, err = companion("apply", "--json", *option_args(kwargs), "-",
                               stdin="\n".join(repr(p) for p in pvalues))
    check_error(lambda: parvolane.apply(pvalues, **kwargs), status, err, expected)


def test_the_defaults_add_no_replication_keys():
    plain = parvolane.apply(TEN)
    assert parvolane.apply(TEN, replicated=1, pc_method=None, profile=False) == plain
    assert parvolane.search(tests=10, replicated=1) == parvolane.search(tests=10)
    assert not {"replicated", "hypothesis", "pcMethod", "pcP", "profile", "replicatedAtLeast"} & set(plain)
    assert "pcP" not in parvolane.apply_rows(np.array([TEN]), replicated=1).columns


@needs_companion
@pytest.mark.parametrize("call,args", [
    (lambda: parvolane.apply(TEN, replicated=3, pc_method="Simes"), ["apply", "--replicated", "3"]),
    (lambda: parvolane.apply(TEN, profile=True, pc_method="Simes"), ["apply", "--profile"]),
    (lambda: parvolane.apply_rows(np.array([TEN]), pc_method="Simes"), ["apply", "--rows"]),
], ids=["apply", "profile", "apply_rows"])
def test_an_unknown_pc_method_is_a_usage_error(call, args):
    # The companion's option parser refuses it in words of its own; the
    # module names the methods as it does for meff_method.
    status, _, _ = companion(*args, "--pc-method", "Simes", "--json", "-", stdin="\n".join(map(repr, TEN)))
    assert status == 2
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == ("pc_method must be rule, bonferroni, simes, fisher, stouffer or holm-min, "
                                 "got 'Simes'")


@pytest.mark.parametrize("pvalues,message", [
    ([0.1, 1.5], r"^pvalues\[1\] = 1.5 is not a p-value: it is above 1\.$"),
    ([-0.0001, 0.5], r"^pvalues\[0\] = -1e-04 is not a p-value: it is below 0\.$"),
    ([0.1, math.inf], r"^pvalues\[1\] = inf is not a p-value: it is not a finite number\.$"),
    ([0.1, math.nan], r"^pvalues holds only 1 p-value; at least 2 are needed\.$"),
    ([], r"^pvalues holds no p-values\.$"),
    ([[0.1, 0.2]], r"^pvalues must be a 1-D sequence of numbers$"),
])
def test_apply_refuses_what_is_no_set_of_p_values(pvalues, message):
    with pytest.raises(ValueError, match=message):
        parvolane.apply(pvalues)


# -------------------------------------------------------------- apply_rows

NAN = math.nan
# TTN and NF1 have AdaFilter selection and filter p-values above 1 (1.8 and
# 1.5, 1.2 and 0.9 with replicated=2): adjusted from the capped values, NF1
# would count TTN's filter among those at or below its selection p-value.
GENES = pd.DataFrame(
    {
        "s1": [0.001, 0.4, NAN, 0.03, 0.2, NAN, 0.0001, 0.5, 0.45],
        "s2": [0.002, NAN, NAN, 0.04, 0.6, 0.01, 0.0002, 0.6, 0.6],
        "s3": [0.5, 0.7, 0.3, 0.05, NAN, NAN, 0.9, 0.7, NAN],
        "s4": [0.04, 0.02, NAN, 0.001, 0.3, NAN, 0.8, 0.8, 0.9],
    },
    index=["BRCA1", "TP53", "EGFR", "MYC", "KRAS", "PTEN", "APC", "TTN", "NF1"],
)
ROW_CALLS = [{}, {"k_fixed": 3}, {"alpha": 0.01, "precision": 0.001}, {"alpha": 1e-9}, {"rho": 0.3},
             {"rho": 0.5, "two_sided": True, "k_fixed": 2}, {"rho": 0.0},
             {"replicated": 3, "pc_method": "simes"}, {"replicated": 2}, {"pc_method": "fisher"},
             {"replicated": 2, "pc_method": "stouffer", "rho": 0.3},
             *[{"replicated": 2, "pc_method": "simes", "adjust": m} for m in ("bh", "by", "holm", "bonferroni")],
             {"replicated": 2, "pc_method": "simes", "adjust": "bh", "target": 0.12}, {"adjust": "bh"},
             {"adjust": "none"}, {"replicated": 2, "adjust": "adafilter-bh"},
             {"replicated": 2, "adjust": "adafilter-bonferroni", "target": 0.4, "rho": 0.3}]


def genes_tsv(frame):
    lines = ["id\t" + "\t".join(frame.columns)]
    for name, row in frame.iterrows():
        lines.append(name + "\t" + "\t".join("" if math.isnan(v) else repr(v) for v in row))
    return "\n".join(lines) + "\n"


def same_rows_as_the_companion(frame, kwargs):
    status, out, err = companion("apply", "--rows", "--id", "id", "--json", *option_args(kwargs), "-",
                                 stdin=genes_tsv(frame))
    assert status == 0, err
    theirs = [json.loads(line) for line in out.splitlines()]
    ours = parvolane.apply_rows(frame, **kwargs)
    plain = parvolane.apply_rows(frame.to_numpy(), **kwargs)
    assert list(ours.index) == list(frame.index)
    # The companion's rows also carry the request and the model, which the
    # DataFrame does not repeat; the model is in its attrs.
    columns = [key for key in theirs[0] if key not in ("alpha", "precis", "replicated", "pcMethod", "dependence")]
    if "dependence" in theirs[0]:
        same(ours.attrs["dependence"], theirs[0]["dependence"], "dependence")
        same(plain.attrs["dependence"], theirs[0]["dependence"], "array dependence")
    else:
        assert "dependence" not in ours.attrs
    assert list(ours.columns) == columns
    assert list(plain.columns) == [c for c in columns if c != "id"]
    for i, row in enumerate(theirs):
        # The companion counts the header as line 1; the module counts rows.
        assert ours["line"].iloc[i] == row["line"] - 1 == i + 1
        for column in columns[1:]:
            same(ours[column].iloc[i], row[column], f"row {i} {column}")
            if column != "id":
                same(plain[column].iloc[i], row[column], f"array row {i} {column}")


@needs_companion
@pytest.mark.parametrize("kwargs", ROW_CALLS, ids=repr)
def test_apply_rows_matches_the_companion(kwargs):
    same_rows_as_the_companion(GENES, kwargs)


# GENES as -log10 p and as ln p, with p = 1e-3796 for BRCA1 in s1, p = 0 for
# APC in s2, and MYC's p-values raised to the 200th power (1e-600 and
# below): rows whose pcP, selection and filter p-values are 0 in binary64.
GENES_ON = {"log10": -np.log10(GENES), "ln": np.log(GENES)}
for _scale, _frame in GENES_ON.items():
    _frame.loc["MYC"] *= 200
    _frame.loc["BRCA1", "s1"] = 3796.0 if _scale == "log10" else -8740.6
    _frame.loc["APC", "s2"] = math.inf if _scale == "log10" else -math.inf
LOG_ROW_CALLS = [{"adjust": "bh"}, {"replicated": 2, "adjust": "adafilter-bh"},
                 {"replicated": 2, "pc_method": "fisher", "adjust": "by", "rho": 0.3}]


@needs_companion
@pytest.mark.parametrize("scale", GENES_ON)
@pytest.mark.parametrize("kwargs", LOG_ROW_CALLS, ids=repr)
def test_apply_rows_on_a_log_scale_matches_the_companion(scale, kwargs):
    same_rows_as_the_companion(GENES_ON[scale], {"log_p": scale} | kwargs)


@needs_companion
def test_apply_rows_arithmetic_error_names_the_row():
    table = np.full((2, 1030), 0.5)
    table[0, 1029] = NAN
    tsv = "\t".join(f"s{c}" for c in range(1030)) + "\n"
    tsv += "\n".join("\t".join("" if math.isnan(v) else repr(v) for v in row) for row in table) + "\n"
    status, _, err = companion("apply", "--rows", "--json", "-", stdin=tsv)
    _, message = companion_error(err, status)
    # The companion's line 3 is the table's second row.
    assert message.startswith("line 3: 1030 p-values")
    with pytest.raises(ArithmeticError) as raised:
        parvolane.apply_rows(table)
    assert str(raised.value) == message.replace("line 3:", "line 2:", 1)


def test_apply_rows_refuses_a_value_that_is_no_p_value():
    with pytest.raises(ValueError, match=r"^row 2, column 3: 1.5 is not a p-value: it is above 1\.$"):
        parvolane.apply_rows(np.array([[0.1, 0.2, 0.3], [0.1, 0.2, 1.5]]))
    # Rows are gathered on two threads: the value named is still the first
    # bad one in row order, not the first one a thread meets.
    table = np.full((100_000, 3), 0.5)
    table[99_000, 0] = -1.0
    table[70_001, 2] = 2.0
    with pytest.raises(ValueError, match=r"^row 70002, column 3: 2 is not a p-value: it is above 1\.$"):
        parvolane.apply_rows(table)
    with pytest.raises(ValueError, match="2-D"):
        parvolane.apply_rows(np.array([0.1, 0.2]))


@pytest.mark.parametrize("call,message", [
    (lambda: parvolane.apply([2.0, -1.0], log_p="log10"),
     "pvalues[1] = -1 is not a -log10 p-value: it is negative."),
    (lambda: parvolane.apply([-2.0, 0.5], log_p="ln"), "pvalues[1] = 0.5 is not an ln p-value: it is positive."),
    (lambda: parvolane.apply([2.0, -math.inf], log_p="log10"),
     "pvalues[1] = -inf is not a -log10 p-value: it is negative."),
    (lambda: parvolane.apply_rows(np.array([[-3796.0, 2.0]]), log_p="log10"),
     "row 1, column 1: -3796 is not a -log10 p-value: it is negative."),
    (lambda: parvolane.apply_rows(np.array([[-1.0, -2.0], [-1.0, math.inf]]), log_p="ln"),
     "row 2, column 2: inf is not an ln p-value: it is positive."),
])
def test_a_log_of_no_p_value_is_refused(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


def test_apply_rows_decides_each_row_as_apply_does():
    # Many rows (more than one batch and thread) of several counts.
    rng = np.random.default_rng(20)
    table = rng.uniform(size=(70000, 6)) ** 3
    table[rng.uniform(size=table.shape) < 0.2] = NAN
    out = parvolane.apply_rows(table)
    for i in [0, 1, 4095, 4096, 33333, 65535, 65536, 69999]:
        row = table[i][~np.isnan(table[i])]
        if len(row) < 2:
            assert out["note"].iloc[i] == "fewer than 2 p-values"
            continue
        d = parvolane.apply(row)
        for key in ("k", "kOpt", "alphaOpt", "level", "alphaCritical", "significant", "reject", "wilkinsonP", "voteP"):
            same(out[key].iloc[i], d[key], f"row {i} {key}")


# ------------------------------------------------------------- the module

@needs_companion
@pytest.mark.parametrize("kwargs", [{"rho": 1.0}, {"replicated": 0}, {"adjust": "fdr"},
                                    {"adjust": "bh", "target": 1.0}, {"adjust": "adafilter-bh"},
                                    {"log_p": "log2"}], ids=repr)
def test_apply_rows_request_errors_match_the_companion(kwargs):
    status, _, err = companion("apply", "--rows", "--json", *option_args(kwargs), "-", stdin=genes_tsv(GENES))
    check_error(lambda: parvolane.apply_rows(GENES, **kwargs), status, err, None)


@pytest.mark.parametrize("call,error,message", [
    (lambda: parvolane.search(correlation=[1.0, 0.5]), ValueError,
     r"^correlation must be a square matrix of numbers \(a 2-D array or a DataFrame\)$"),
    (lambda: parvolane.search(correlation=[[1.0, np.nan], [np.nan, 1.0]]), ValueError,
     r"^correlation: row 1, column 2: 'nan' is not a finite number\.$"),
    (lambda: parvolane.search(correlation=pd.DataFrame(UNEQUAL[:2, :3])), ValueError,
     r"^correlation: row 1 has 3 entries where the matrix has 2 rows; a correlation matrix is square\.$"),
    (lambda: parvolane.search(correlation=UNEQUAL, seed=-1), ValueError,
     r"^seed must be a whole number from 0 to 18446744073709551615, got -1$"),
    (lambda: parvolane.apply_rows(GENES, correlation=EQUAL), TypeError, "correlation"),
    (lambda: parvolane.search(tests=4, meff=2.0), TypeError, "meff"),
])
def test_model_arguments_the_companion_cannot_be_given(call, error, message):
    # A matrix of numbers has no file line, and the argument lists are those
    # of the companion's subcommands (meff in apply, rows under rho only).
    with pytest.raises(error, match=message):
        call()


def test_a_matrix_as_a_data_frame_is_the_matrix():
    frame = pd.DataFrame(UNEQUAL, columns=list("abcd"), index=list("abcd"))
    for kwargs in ({"simulations": 1000}, {"meff_method": "liji"}):
        a = parvolane.apply([0.01, 0.04, 0.3, 0.9], correlation=frame, **kwargs)
        b = parvolane.apply([0.01, 0.04, 0.3, 0.9], correlation=UNEQUAL, **kwargs)
        for key, value in b.items():
            same(a[key], value, key)


def test_unknown_arguments_are_type_errors():
    with pytest.raises(TypeError, match="(?s)incompatible function arguments.*tset=3"):
        parvolane.search(tset=3)


@pytest.mark.skipif("PARVOLANE_VERSION" not in os.environ, reason="the build's version is not given")
def test_version_is_the_projects():
    assert parvolane.__version__ == os.environ["PARVOLANE_VERSION"]


def test_docstring_examples_run():
    for function in (parvolane.search, parvolane.rules, parvolane.apply, parvolane.apply_rows):
        assert ">>> " in function.__doc__, function.__name__
    failures, attempted = doctest.testmod(parvolane, extraglobs={"parvolane": parvolane},
                                          optionflags=doctest.NORMALIZE_WHITESPACE)
    # The functions are the extension's, presented as the package's own:
    # doctest finds their examples only there.
    assert failures == 0 and attempted >= 20
