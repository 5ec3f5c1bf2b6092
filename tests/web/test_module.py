"""parvolane.mjs in the page, against the native companion: for each request
of the table the module's answer has the keys of `parvolane-search ... --json`
and every number equal as a binary64, but for the statistics computed in long
double (STATISTICS): the companion's is the x87 format, WebAssembly's IEEE
binary128, as on ARM64, and their last bits may differ. Those agree within
the ARM build's tolerance (1e-14 relative, 1e-10 under a dependence model)
and the ones that are not the same double are printed. Everything the search
defines (k', alpha', the levels and differences of independent tests) and
every text, truth value and count is exact. A request the library refuses
throws an
Error whose kind is the companion's kind of failure and whose message is the
Python module's for the same call (where the build has the module)."""

import json
import math
import subprocess

import pytest

import harness

CORRELATION = [[1.0, 0.2, 0.1, 0.0], [0.2, 1.0, 0.3, 0.1], [0.1, 0.3, 1.0, 0.25], [0.0, 0.1, 0.25, 1.0]]
PVALUES = [0.001, 0.012, 0.03, 0.2, 0.04, 0.5, 0.8, 0.007]

SEARCHES = [
    {"alpha": 0.05, "tests": 2},
    {"alpha": 0.05, "tests": 10, "k_fixed": 3},
    {"alpha": 0.01, "tests": 20, "alpha_fixed": 0.05},
    {"alpha": 0.05, "tests": 12, "precision": 0.001},
    {"alpha": 0.1, "tests": 7, "k_fixed": 0, "alpha_fixed": 0, "precision": 0.0005},
    {"alpha": 0.05, "tests": 8, "rho": 0.3},
    {"alpha": 0.05, "tests": 5, "rho": 0.4, "two_sided": True},
    {"alpha": 0.05, "tests": 4, "correlation": CORRELATION, "simulations": 2000, "seed": 7},
    {"alpha": 0.05, "tests": 6, "replicated": 2},
]
RULES = [
    {"alpha": 0.05, "tests": 8, "effect": 0.5},
    {"alpha": 0.05, "tests": 10, "single_power": 0.3, "with_effect": 4},
    {"tests": 6},
    {"alpha": 0.05, "tests": 6, "rho": 0.2, "effect": 1.0},
    {"alpha": 0.05, "tests": 4, "correlation": CORRELATION, "simulations": 2000, "seed": 3, "effect": 0.8},
    {"alpha": 0.05, "tests": 6, "replicated": 2, "effect": 0.5},
]
APPLIES = [
    {"pvalues": [0.01, 0.02, 0.5]},
    {"pvalues": PVALUES, "k_fixed": 2},
    {"pvalues": PVALUES, "alpha_fixed": 0.05},
    {"pvalues": PVALUES, "alpha": 0.1, "precision": 0.001},
    {"pvalues": PVALUES, "replicated": 2, "pc_method": "simes"},
    {"pvalues": PVALUES, "profile": True},
    {"pvalues": [2.0, 3.5, 0.3, 1.2], "log_p": "log10"},
    {"pvalues": PVALUES, "rho": 0.3},
    {"pvalues": PVALUES[:4], "correlation": CORRELATION, "meff_method": "nyholt"},
    {"pvalues": PVALUES, "meff": 5},
]

# The request's key -> the companion's option; True values of flags take no word.
OPTIONS = {
    "alpha": "--alpha", "tests": "--tests", "k_fixed": "--k-fixed", "alpha_fixed": "--alpha-fixed",
    "precision": "--precision", "replicated": "--replicated", "rho": "--rho", "two_sided": "--two-sided",
    "simulations": "--simulations", "seed": "--seed", "effect": "--effect", "single_power": "--single-power",
    "with_effect": "--with-effect", "pc_method": "--pc-method", "profile": "--profile", "log_p": "--log-p",
    "meff": "--meff", "meff_method": "--meff-method", "correlation": "--correlation",
}


def number_text(value):
    # repr is the shortest text that reads back as the same binary64.
    return repr(value) if isinstance(value, float) else str(value)


def companion_run(companion, command, request, folder):
    """The companion's JSON answer to request, or its failure (status, message)."""
    arguments = [companion, command, "--json"]
    for key, value in request.items():
        if key == "pvalues":
            path = folder / "pvalues.txt"
            path.write_text("\n".join(number_text(p) for p in value) + "\n")
            arguments.append(str(path))
        elif key == "correlation":
            path = folder / "correlation.txt"
            path.write_text("".join(" ".join(number_text(c) for c in row) + "\n" for row in value))
            arguments += ["--correlation", str(path)]
        elif value is True:
            arguments.append(OPTIONS[key])
        else:
            arguments += [OPTIONS[key], number_text(value)]
    run = subprocess.run(arguments, capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        return "error", {"status": run.returncode, "message": run.stderr.strip(), "arguments": arguments}
    lines = [line for line in run.stdout.splitlines() if line.strip()]
    assert len(lines) == 1, f"{arguments}: one JSON line expected, got:\n{run.stdout}"
    return "answer", json.loads(lines[0])


# The figures of the statistics (stats/), long double throughout; under a
# dependence model the level of the rule and its difference from alpha too.
STATISTICS = {"alphaCritical", "power", "stoufferPower", "singlePower", "closestPower", "wilkinsonP", "voteP",
              "pcP", "pcPMonotone", "selectionP", "filterP", "effect", "meff"}
MODEL_STATISTICS = {"level", "bestDiff", "levelStdError", "levelIndependent", "independentRuleLevel"}
MODEL_KEYS = {"rho", "correlation", "meff", "meff_method", "two_sided"}


def tolerance(where, model):
    """The relative tolerance of the number at where (0: the same double)."""
    key = where.rsplit(".", 1)[-1].split("[", 1)[0]
    statistic = key in STATISTICS or key.endswith("Log10") or (model and key in MODEL_STATISTICS)
    return (1e-10 if model else 1e-14) if statistic else 0.0


def differences(js, native, where="answer", model=False, inexact=None):
    """Where the two parsed answers differ: keys, types, or a number that is
    not the same binary64 (null stands for NaN on both sides), or for a
    statistic not within its tolerance (those that are within it but not the
    same double are added to inexact)."""
    found = []
    if isinstance(native, dict):
        if not isinstance(js, dict):
            return [f"{where}: {js!r} is no object"]
        if set(js) != set(native):
            found.append(f"{where}: keys only in the module {sorted(set(js) - set(native))}, "
                         f"only in the companion {sorted(set(native) - set(js))}")
        for key in set(js) & set(native):
            found += differences(js[key], native[key], f"{where}.{key}", model, inexact)
    elif isinstance(native, list):
        if not isinstance(js, list) or len(js) != len(native):
            return [f"{where}: {js!r} against {native!r}"]
        for i, (a, b) in enumerate(zip(js, native)):
            found += differences(a, b, f"{where}[{i}]", model, inexact)
    elif isinstance(native, bool) or native is None or isinstance(native, str):
        if js != native or type(js) is not type(native):
            found.append(f"{where}: {js!r} against {native!r}")
    elif isinstance(native, (int, float)):
        if isinstance(js, bool) or not isinstance(js, (int, float)):
            found.append(f"{where}: {js!r} against {native!r}")
        elif not (float(js) == float(native) or (math.isnan(js) and math.isnan(native))):
            text = f"{where}: {js!r} against {native!r} ({float(js).hex()} against {float(native).hex()})"
            allowed = tolerance(where, model)
            if allowed and abs(js - native) <= allowed * abs(native):
                if inexact is not None:
                    inexact.append(text)
            else:
                found.append(text)
    else:
        found.append(f"{where}: unexpected {native!r}")
    return found


def cases():
    for command, table in (("search", SEARCHES), ("rules", RULES), ("apply", APPLIES)):
        for request in table:
            label = ",".join(f"{k}={'matrix' if k == 'correlation' else ('list' if k == 'pvalues' else v)}"
                             for k, v in request.items())
            yield pytest.param(command, request, id=f"{command}:{label}")


@pytest.mark.parametrize("command, request_", list(cases()))
def test_module_answers_as_the_companion(loaded_once, companion, tmp_path, command, request_):
    outcome, native = companion_run(companion, command, request_, tmp_path)
    assert outcome == "answer", f"the companion refused a request of the table: {native}"
    outcome, answer = harness.call_module(loaded_once, command, request_)
    assert outcome == "answer", f"the module threw: {answer}"
    inexact = []
    found = differences(answer, native, model=bool(MODEL_KEYS & set(request_)), inexact=inexact)
    assert not found, "\n".join(found[:40])
    for text in inexact:
        print("within the tolerance, not the same double:", text)


# The companion's exit status of each kind of failure.
STATUS = {"usage": 2, "input": 1, "arithmetic": 1}

# The library follows the window, which takes any level and any count (an
# alpha of 1.5 is searched, not refused): what it refuses is an argument of
# the request beyond its domain, data that are not p-values, and the search's
# floating-point faults.
ERRORS = [
    ("search", {"alpha": 0.05, "tests": 5, "rho": 1.5}, "usage"),
    ("rules", {"alpha": 0.05, "tests": 8, "effect": -1.0}, "usage"),
    ("rules", {"alpha": 0.05, "tests": 8, "single_power": 1.5}, "usage"),
    ("apply", {"pvalues": [0.01, 0.02], "log_p": "log2"}, "usage"),
    ("apply", {"pvalues": [0.01, 1.5, 0.2]}, "input"),
    ("search", {"alpha": 0.05, "tests": 1030}, "arithmetic"),
    ("search", {"alpha": 0.05, "tests": 10, "precision": 0.0}, "arithmetic"),
]


def python_error(module, command, request):
    try:
        getattr(module, command)(**request)
    except (ValueError, ArithmeticError) as error:
        return type(error).__name__, str(error)
    return None, None


@pytest.mark.parametrize("command, request_, kind", ERRORS,
                         ids=[f"{c}:{k}:{json.dumps(r, separators=(',', ':'))}" for c, r, k in ERRORS])
def test_module_errors_have_the_kind_and_message_of_the_library(loaded_once, companion, python_module, tmp_path,
                                                                command, request_, kind):
    outcome, native = companion_run(companion, command, request_, tmp_path)
    assert outcome == "error", f"the companion answered {native}"
    outcome, error = harness.call_module(loaded_once, command, request_)
    assert outcome == "error", f"the module answered {error}"
    assert error["kind"] == kind, error
    assert native["status"] == STATUS[kind], native
    assert error["message"], error
    if python_module is not None:
        name, message = python_error(python_module, command, request_)
        assert name == ("ArithmeticError" if kind == "arithmetic" else "ValueError")
        assert error["message"] == message
    else:
        # The companion words the same fault for its command line: the
        # argument is its option (single_power: --single-power), and its
        # message ends with the library's own explanation.
        explanation = error["message"].split(": ")[-1]
        argument, _, rest = explanation.partition(" ")
        if argument in OPTIONS:
            explanation = OPTIONS[argument] + " " + rest
        assert explanation in native["message"], (error, native)
