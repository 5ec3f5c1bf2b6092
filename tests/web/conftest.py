"""Fixtures of the browser tests. The build tells them where things are:

PARVOLANE_WEB_OUT     the folder tools/build-web.sh wrote (index.html, parvolane.mjs, ...);
                      when unset, PARVOLANE_WEB_OUT_DEFAULT (the build's cache variable)
PARVOLANE_SEARCH      the native companion parvolane-search, the reference of every answer
PARVOLANE_PYTHON      the folder holding the Python package parvolane (optional: its
                      error messages are compared when it imports)
PARVOLANE_WEB_NODE    a folder of the build where npm installs axe-core from the lock
                      beside this file (npm's cache only: tools/install-deps.sh fills it)
"""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest
from selenium.webdriver.support.ui import WebDriverWait

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import harness  # noqa: E402

SKIP_CODE = 77  # CTest's SKIP_RETURN_CODE for a run without the page


def _out_dir():
    value = os.environ.get("PARVOLANE_WEB_OUT") or os.environ.get("PARVOLANE_WEB_OUT_DEFAULT", "")
    return pathlib.Path(value) if value else None


def pytest_collection_modifyitems(config, items):
    # Without the page only the harness's own tests can run; the rest are
    # skipped by name of what is missing rather than failing.
    out = _out_dir()
    if out is not None and (out / "index.html").is_file():
        return
    reason = (f"no built page: PARVOLANE_WEB_OUT={out} has no index.html (run tools/build-web.sh OUT)"
              if out else "no built page: PARVOLANE_WEB_OUT is not set (run tools/build-web.sh OUT)")
    for item in items:
        if "needs_page" in item.fixturenames or "page" in item.fixturenames:
            item.add_marker(pytest.mark.skip(reason=reason))


def pytest_sessionfinish(session, exitstatus):
    # A run in which every test was skipped for want of the page tells CTest so.
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if reporter is None or exitstatus != 0:
        return
    stats = reporter.stats
    skipped = stats.get("skipped", [])
    ran = [r for key in ("passed", "failed", "error") for r in stats.get(key, [])]
    if skipped and not ran and all("no built page" in str(r.longrepr) for r in skipped):
        session.exitstatus = SKIP_CODE


@pytest.fixture(scope="session")
def needs_page():
    out = _out_dir()
    if out is None or not (out / "index.html").is_file():
        pytest.skip("no built page")
    return out


@pytest.fixture(scope="session")
def recorder():
    recorder = harness.RequestRecorder()
    yield recorder
    recorder.close()


@pytest.fixture(scope="session")
def server(needs_page):
    server = harness.PageServer(needs_page)
    yield server
    server.close()


@pytest.fixture(scope="session")
def downloads(tmp_path_factory):
    return tmp_path_factory.mktemp("downloads")


@pytest.fixture(scope="session")
def browser(server, recorder, downloads):
    driver = harness.start_chromium(server.port, recorder.port, download_dir=downloads)
    yield driver
    driver.quit()


_start_failure = []  # why the page did not start, once seen


@pytest.fixture
def page(browser, server):
    """The page loaded afresh over http, its library ready. A page that did
    not start once fails every later test at once, with the same reason."""
    if _start_failure:
        pytest.fail(f"the page did not start (as before): {_start_failure[0]}")
    browser.get(server.origin + "/index.html")
    failure = harness.wait_ready(browser)
    if failure is not None:
        _start_failure.append(failure)
        pytest.fail(f"the page did not start: {failure}")
    return browser


@pytest.fixture(scope="module")
def loaded_once(browser, server):
    """The page's address loaded once for a whole file of calls that leave it
    as it was: the module's functions, imported by the calls themselves, need
    the page's origin but not its own start."""
    browser.get(server.origin + "/index.html")
    WebDriverWait(browser, 60).until(lambda d: d.execute_script("return document.readyState === 'complete'"))
    return browser


@pytest.fixture(scope="session")
def companion():
    path = os.environ.get("PARVOLANE_SEARCH", "")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("PARVOLANE_SEARCH does not name the companion parvolane-search")
    return path


@pytest.fixture(scope="session")
def python_module():
    """The Python package, or None where the build has none."""
    folder = os.environ.get("PARVOLANE_PYTHON", "")
    if not folder:
        return None
    sys.path.insert(0, folder)
    try:
        import parvolane
    except ImportError:
        return None
    return parvolane


@pytest.fixture(scope="session")
def axe_source():
    """The text of axe.min.js, installed by npm ci from the committed lock
    into PARVOLANE_WEB_NODE from npm's cache alone: the test needs no network."""
    folder = pathlib.Path(os.environ.get("PARVOLANE_WEB_NODE", HERE))
    script = folder / "node_modules" / "axe-core" / "axe.min.js"
    if not script.is_file():
        npm = shutil.which("npm")
        assert npm, "npm is missing (tools/install-deps.sh installs it)"
        folder.mkdir(parents=True, exist_ok=True)
        for name in ("package.json", "package-lock.json"):
            shutil.copyfile(HERE / name, folder / name)
        run = subprocess.run([npm, "ci", "--offline", "--no-audit", "--no-fund", "--prefix", str(folder)],
                             capture_output=True, text=True)
        assert run.returncode == 0 and script.is_file(), (
            "npm ci --offline could not install axe-core from npm's cache; tools/install-deps.sh fills it "
            f"(npm ci of tests/web/package-lock.json):\n{run.stdout}\n{run.stderr}")
    return script.read_text(encoding="utf-8")
