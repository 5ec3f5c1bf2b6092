"""The page in a French browser takes and writes "," as its decimal mark, as
the window does under a French region."""

import subprocess

import pytest
from selenium.webdriver.common.keys import Keys

import flows
import harness


@pytest.fixture(scope="module")
def french(server, recorder):
    driver = harness.start_chromium(server.port, recorder.port, lang="fr-FR")
    yield driver
    driver.quit()


@pytest.fixture
def french_page(french, server):
    french.get(server.origin + "/index.html")
    assert harness.wait_ready(french) is None
    # --lang with the accept-languages preference is what headless Chromium
    # takes for navigator.language.
    assert french.execute_script("return navigator.language") == "fr-FR"
    return french


def test_french_decimal_mark_is_read_and_written(french_page, companion):
    # The first texts are written in the browser's mark.
    assert (flows.field(french_page, "alpha"), flows.field(french_page, "precis")) == ("0,05", "0,0001")
    flows.focus(french_page, "alpha")
    flows.keys(french_page, "0,01", Keys.TAB)
    # A valid level: no message, and the field keeps its text.
    assert not flows.message_open(french_page)
    assert flows.field(french_page, "alpha") == "0,01"
    flows.keys(french_page, "4", Keys.TAB, "0,0001", Keys.ENTER)
    message = flows.wait_message(french_page)
    flows.close_message(french_page)
    native = subprocess.run([companion, "search", "--alpha", "0.01", "--tests", "4", "--k-fixed", "2",
                             "--alpha-fixed", "0", "--precision", "0.0001"],
                            capture_output=True, text=True, check=True).stdout.rstrip("\n")
    assert "," in message.split("Optimal alpha is: ")[1]
    assert message == native.replace(".", ",")
    # The results file keeps "." whatever the mark, as the window's does.
    assert "0.010000\t4\t2\t0.000000\t0.000100\t" in flows.log_text(french_page)
