"""What a person does on the page, by the page's element ids: the Design
fields by keyboard and Go!, the message box, Rules, Apply and the pictures.
The tests, the benchmark and the screenshot script use these."""

import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait


def element(driver, id_):
    return driver.find_element(By.ID, id_)


def focused_id(driver):
    return driver.execute_script("return document.activeElement && document.activeElement.id")


def keys(driver, *sequence):
    """Types into whatever has the focus, as a keyboard does."""
    ActionChains(driver).send_keys(*sequence).perform()


def focus(driver, id_):
    # Focusing runs the field's own handler, which selects its text, so what
    # is typed next replaces it.
    driver.execute_script("arguments[0].focus()", element(driver, id_))
    WebDriverWait(driver, 5).until(lambda d: focused_id(d) == id_)


def message_open(driver):
    return driver.execute_script("return document.getElementById('message').open")


def wait_message(driver, timeout=60):
    """Waits for the modal message box; returns its text."""
    WebDriverWait(driver, timeout).until(message_open)
    return driver.execute_script("return document.getElementById('message-text').textContent")


def close_message(driver, key=Keys.ENTER):
    """Closes the box as a person would, by its OK button's key (the box
    gives OK the focus)."""
    WebDriverWait(driver, 5).until(lambda d: focused_id(d) == "message-ok")
    keys(driver, key)
    WebDriverWait(driver, 5).until(lambda d: not message_open(d))


def field(driver, id_):
    return element(driver, id_).get_attribute("value")


def design_go(driver, alpha, tests, precision):
    """From the page as loaded (the focus in the level field): types the
    level, Tab, the number of tests, Tab, the precision, Enter; returns the
    result message and closes it."""
    focus(driver, "alpha")
    keys(driver, alpha, Keys.TAB)
    assert focused_id(driver) == "tests", "Tab from the level field goes to the number of tests"
    keys(driver, tests, Keys.TAB)
    # k' and alpha' are disabled until a mode is chosen: Tab skips them.
    assert focused_id(driver) == "precis", "Tab from the number of tests goes to the precision"
    keys(driver, precision, Keys.ENTER)
    text = wait_message(driver)
    close_message(driver)
    return text


def log_text(driver):
    return driver.execute_script("return document.getElementById('log').textContent")


def wait_svg(driver, container, timeout=60):
    WebDriverWait(driver, timeout).until(
        lambda d: d.execute_script("const c = document.getElementById(arguments[0]);"
                                   "return !!(c && c.querySelector('svg'))", container))
    return driver.execute_script("return document.getElementById(arguments[0]).querySelector('svg').outerHTML",
                                 container)


def set_value(driver, id_, text):
    box = element(driver, id_)
    box.clear()
    box.send_keys(text)


def rules_go(driver, tests="8", effect="0.5"):
    set_value(driver, "rules-tests", tests)
    set_value(driver, "rules-effect", effect)
    element(driver, "rules-go").click()
    WebDriverWait(driver, 60).until(
        lambda d: d.execute_script("return document.querySelectorAll('#rules-table tbody tr').length > 0"
                                   " || document.getElementById('rules-error').textContent !== ''"))
    error = element(driver, "rules-error").text
    assert not error, f"Rules showed an error: {error}"
    return wait_svg(driver, "rules-picture")


def rules_rows(driver):
    return driver.execute_script("""
        const table = document.getElementById('rules-table');
        const head = [...table.querySelectorAll('thead th')].map((th) => th.textContent);
        return [head, [...table.querySelectorAll('tbody tr')].map((tr) => [...tr.cells].map((c) => c.textContent))];
    """)


def apply_go(driver, pvalues="0.01 0.02 0.5"):
    set_value(driver, "apply-pvalues", pvalues)
    element(driver, "apply-go").click()
    WebDriverWait(driver, 60).until(
        lambda d: d.execute_script("return document.getElementById('apply-decision').textContent !== ''"
                                   " || document.getElementById('apply-error').textContent !== ''"))
    error = element(driver, "apply-error").text
    assert not error, f"Apply showed an error: {error}"
    wait_svg(driver, "pvalues-picture")
    return element(driver, "apply-decision").text


def apply_rows(driver):
    return driver.execute_script("""
        return [...document.querySelectorAll('#apply-result tbody tr')].map((tr) => [...tr.cells].map((c) => c.textContent));
    """)


def wait_file(folder, name, timeout=30):
    """Waits for a finished download (Chromium writes NAME.crdownload first)."""
    path = folder / name
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.is_file() and not (folder / (name + ".crdownload")).exists():
            return path.read_bytes()
        time.sleep(0.1)
    raise AssertionError(f"no download {name} in {folder}: {sorted(p.name for p in folder.iterdir())}")
