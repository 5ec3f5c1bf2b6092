"""The page as a person uses it, served over http and opened from the file
system: Design by keyboard with the window's messages and corrections, the
session's results file byte for byte against the companion's, Rules, Apply
and the pictures, nothing asked of any other origin, and no serious or
critical accessibility violation."""

import json
import pathlib
import subprocess

import pytest
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

import flows
import harness


def companion_search(companion, alpha, tests, k_fixed, alpha_fixed, precision, results=None):
    arguments = [companion, "search", "--alpha", alpha, "--tests", tests, "--k-fixed", k_fixed,
                 "--alpha-fixed", alpha_fixed, "--precision", precision]
    if results is not None:
        arguments += ["--results", str(results)]
    run = subprocess.run(arguments, capture_output=True, text=True, timeout=120, check=True)
    return run.stdout.rstrip("\n")


def test_design_by_keyboard_answers_as_the_companion(page, companion):
    message = flows.design_go(page, "0.05", "4", "0.0001")
    # The number of tests moved k' to k/2, as the window's does.
    assert flows.field(page, "kfix") == "2"
    assert message == companion_search(companion, "0.05", "4", "2", "0", "0.0001")
    # Beside the message, the rule's level: the companion's, in the window's
    # 15 significant digits.
    shown, _, level = page.find_element("id", "design-result").text.partition("Level of the rule:")
    assert shown.split() == message.split()
    native = subprocess.run([companion, "search", "--json", "--alpha", "0.05", "--tests", "4", "--k-fixed", "2",
                             "--precision", "0.0001"], capture_output=True, text=True, timeout=120, check=True)
    assert float(level) == float("%.15g" % json.loads(native.stdout)["level"])


# The field, the mode chosen first (None: the page as loaded), the text typed,
# the message shown on leaving the field, and the text the field reads after.
CORRECTIONS = [
    ("alpha", None, "1.5", "alpha out of Range", "0.05"),
    ("tests", None, "1", "n out of Range", "2"),
    ("precis", None, "0.01", "Precision out of Range", "0.001"),
    ("kfix", "mode-k", "-1", "k out of Range", "1"),
    ("a1fix", "mode-alpha", "2", 'alpha" out of Range', "0.05"),
]


@pytest.mark.parametrize("id_, mode, typed, message, after", CORRECTIONS, ids=[c[0] for c in CORRECTIONS])
def test_leaving_a_field_corrects_it_with_the_windows_message(page, id_, mode, typed, message, after):
    if mode:
        flows.element(page, mode).click()
        assert page.find_element("id", id_).is_enabled()
    flows.focus(page, id_)
    flows.keys(page, typed, Keys.TAB)
    assert flows.wait_message(page, timeout=10) == message
    flows.close_message(page)
    assert flows.field(page, id_) == after
    # The box gives the focus back to the corrected field.
    assert flows.focused_id(page) == id_


def test_download_results_is_the_companions_results_file(page, companion, downloads, tmp_path):
    runs = [("0.05", "4", "0.0001"), ("0.1", "6", "0.001")]
    for alpha, tests, precision in runs:
        flows.design_go(page, alpha, tests, precision)
    lines = flows.log_text(page).splitlines()
    assert len(lines) == 2
    for old in downloads.glob("Results*.pvl"):
        old.unlink()
    flows.element(page, "download-results").click()
    downloaded = flows.wait_file(downloads, "Results.pvl")
    # The companion creates the file with the window's header, then adds one
    # line per run.
    expected = tmp_path / "Results.pvl"
    for alpha, tests, precision in runs:
        half = str(int(tests) // 2)
        companion_search(companion, alpha, tests, half, "0", precision, results=expected)
    assert downloaded == expected.read_bytes()
    assert downloaded.startswith(b'Alpha\tn\tk\talpha"\tPrecision\talphaOpt\tkOpt\r\n')
    assert downloaded.decode("ascii").splitlines()[1:] == lines


def test_rules_table_and_picture_as_the_companion(page, companion):
    flows.rules_go(page, tests="8", effect="0.5")
    head, rows = flows.rules_rows(page)
    run = subprocess.run([companion, "rules", "--json", "--alpha", "0.05", "--tests", "8", "--precision",
                          "0.0001", "--effect", "0.5"], capture_output=True, text=True, check=True, timeout=120)
    native = json.loads(run.stdout)
    assert len(rows) == len(native["rules"])
    # The columns are the first rule's fields (the note shows on some rows only).
    assert set(head) == set(native["rules"][0].keys())
    assert [int(r[head.index("kp")]) for r in rows] == [r["kp"] for r in native["rules"]]


def test_apply_result_and_picture_as_the_companion(page, companion, tmp_path):
    decision = flows.apply_go(page, "0.01 0.02 0.5")
    pvalues = tmp_path / "p.txt"
    pvalues.write_text("0.01\n0.02\n0.5\n")
    run = subprocess.run([companion, "apply", "--json", str(pvalues)], capture_output=True, text=True,
                         check=True, timeout=120)
    native = json.loads(run.stdout)
    shown = dict(flows.apply_rows(page))
    scalars = {k for k, v in native.items() if not isinstance(v, (dict, list))}
    assert set(shown) == scalars
    assert decision.startswith("Reject" if native["reject"] else "Do not reject")
    assert f"k′ = {native['kOpt']}" in decision
    for key in ("k", "kOpt", "significant"):
        assert shown[key] == str(native[key])


@pytest.mark.parametrize("kind, extension, magic", [
    ("levels", "svg", b"<"), ("levels", "png", b"\x89PNG\r\n\x1a\n"),
    ("pvalues", "svg", b"<"), ("pvalues", "png", b"\x89PNG\r\n\x1a\n"),
])
def test_pictures_download(page, downloads, kind, extension, magic):
    if kind == "levels":
        flows.design_go(page, "0.05", "4", "0.0001")
        flows.wait_svg(page, "levels-picture")
    else:
        flows.apply_go(page)
    name = f"parvolane-{kind}.{extension}"
    (downloads / name).unlink(missing_ok=True)
    flows.element(page, f"{kind}-{extension}").click()
    data = flows.wait_file(downloads, name)
    assert data.startswith(magic) and len(data) > 1000
    if extension == "svg":
        assert b"<svg" in data[:2000]


def test_nothing_leaves_the_pages_folder(page, server, recorder, needs_page, downloads):
    recorder.clear()
    flows.design_go(page, "0.05", "4", "0.0001")
    flows.wait_svg(page, "levels-picture")
    flows.rules_go(page)
    flows.apply_go(page)
    for button in ("levels-svg", "levels-png", "pvalues-svg", "pvalues-png", "download-results"):
        flows.element(page, button).click()
    flows.wait_file(downloads, "parvolane-pvalues.png")
    page.execute_script("return new Promise((done) => setTimeout(done, 1000))")
    assert harness.page_requests(recorder.lines) == []
    # Whatever the page asked of its own server is a file of its folder.
    root = needs_page.resolve()
    for path in set(server.served):
        name = path.split("?", 1)[0].lstrip("/") or "index.html"
        if name == "favicon.ico":
            continue  # the browser's own, not the page's
        assert (root / name).resolve().is_file(), f"the page asked for {path}, which is not in its folder"


def test_no_serious_accessibility_violation(page, axe_source):
    # After the flows, so that the tables, pictures and log are checked too.
    flows.design_go(page, "0.05", "4", "0.0001")
    flows.rules_go(page)
    flows.apply_go(page)
    page.execute_script(axe_source)
    result = page.execute_async_script("""
        const done = arguments[arguments.length - 1];
        axe.run(document, {resultTypes: ['violations']}).then(
          (r) => done(r.violations.map((v) => ({id: v.id, impact: v.impact, help: v.help,
                                               nodes: v.nodes.map((n) => n.target.join(' '))}))),
          (e) => done({error: String(e)}));
    """)
    assert not isinstance(result, dict), result
    serious = [v for v in result if v["impact"] in ("serious", "critical")]
    assert not serious, "\n".join(f"{v['impact']} {v['id']}: {v['help']} at {v['nodes']}" for v in serious)


def test_page_opened_from_the_file_system_answers(browser, needs_page, companion):
    browser.get(pathlib.Path(needs_page, "index.html").resolve().as_uri())
    failure = harness.wait_ready(browser)
    assert failure is None, f"from the file system, window.parvolaneReady was rejected: {failure}"
    message = flows.design_go(browser, "0.05", "4", "0.0001")
    assert message == companion_search(companion, "0.05", "4", "2", "0", "0.0001")


def test_bad_pvalues_show_the_companions_error(page, companion, tmp_path):
    flows.set_value(page, "apply-pvalues", "0.5 1.5")
    flows.element(page, "apply-go").click()
    WebDriverWait(page, 60).until(lambda d: flows.element(d, "apply-error").text != "")
    shown = flows.element(page, "apply-error").text
    pvalues = tmp_path / "p.txt"
    pvalues.write_text("0.5 1.5\n")
    run = subprocess.run([companion, "apply", str(pvalues)], capture_output=True, text=True, timeout=120)
    assert run.returncode == 1
    # The companion names its file before the reader's words; the page has
    # no file name for pasted text.
    assert shown and run.stderr.rstrip("\n").endswith(shown)


def test_long_work_can_be_cancelled_and_the_page_goes_on(page):
    # A simulated matrix of 10^8 draws takes long enough to cancel.
    Select(flows.element(page, "rules-model")).select_by_value("matrix")
    flows.set_value(page, "rules-correlation", "1 0.5 0.2\n0.5 1 0.3\n0.2 0.3 1\n")
    flows.set_value(page, "rules-tests", "3")
    flows.set_value(page, "rules-simulations", "100000000")
    flows.element(page, "rules-go").click()
    WebDriverWait(page, 10).until(lambda d: flows.element(d, "cancel").is_displayed())
    assert flows.element(page, "busy").is_displayed()
    # The page's own thread still answers: a field is corrected at once.
    flows.focus(page, "alpha")
    flows.keys(page, Keys.CONTROL, "a")
    flows.keys(page, "1.5", Keys.TAB)
    assert flows.wait_message(page) == "alpha out of Range"
    flows.close_message(page)
    flows.element(page, "cancel").click()
    WebDriverWait(page, 10).until(lambda d: flows.element(d, "status").text == "Cancelled.")
    assert not flows.element(page, "busy").is_displayed()
    assert flows.element(page, "rules-error").text == ""
    # A new worker answers the next call.
    assert flows.apply_go(page).startswith("Do not reject")
