"""The harness itself, on two small pages of fixtures/: the recorder must see
every request that leaves the page's folder (from the page and from its
worker, to another host, to https, to localhost and to another loopback port),
the page's own requests must still be served, and a page that asks nothing of
other origins must leave the recorder empty once the browser's own requests
are set aside. Without these the page's "nothing leaves" test could pass by
seeing nothing."""

import time

import pytest

import harness

FIXTURES = harness.__file__.rsplit("/", 1)[0] + "/fixtures"


@pytest.fixture
def loaded():
    started = []

    def load(name, lang=None):
        server = harness.PageServer(f"{FIXTURES}/{name}")
        recorder = harness.RequestRecorder()
        driver = harness.start_chromium(server.port, recorder.port, lang=lang)
        started.append((driver, server, recorder))
        driver.get(f"{server.origin}/index.html")
        assert harness.wait_ready(driver) is None
        return driver, server, recorder

    yield load
    for driver, server, recorder in started:
        driver.quit()
        server.close()
        recorder.close()


def settled(recorder, count, timeout=10):
    deadline = time.monotonic() + timeout
    while len(harness.page_requests(recorder.lines)) < count and time.monotonic() < deadline:
        time.sleep(0.1)
    return harness.page_requests(recorder.lines)


def test_every_request_that_leaves_the_folder_reaches_the_recorder(loaded):
    driver, server, recorder = loaded("leaky")
    seen = settled(recorder, 6)
    port = server.port
    expected = [
        "GET http://example.invalid/from-page HTTP/1.1",
        "CONNECT example.invalid:443 HTTP/1.1",
        f"GET http://localhost:{port}/from-page-localhost HTTP/1.1",
        f"GET http://127.0.0.2:{port}/from-page-other-address HTTP/1.1",
        f"GET http://127.0.0.1:{port + 1}/from-page-other-port HTTP/1.1",
        "GET http://example.invalid/from-worker HTTP/1.1",
    ]
    assert sorted(seen) == sorted(expected)
    # The page's own files were served directly, and none of the others was.
    assert {"/index.html", "/worker.js", "/same-origin.txt"} <= set(server.served)
    state = driver.find_element("id", "state").text
    assert state.startswith('["served from the folder\\n"')


def test_a_page_that_asks_nothing_leaves_nothing_and_speaks_french(loaded):
    driver, _, recorder = loaded("quiet", lang="fr-FR")
    time.sleep(3)  # the browser's own start-up requests come within this
    assert harness.page_requests(recorder.lines) == []
    # --lang with the accept-languages preference is what headless Chromium
    # takes for navigator.language.
    assert driver.execute_script("return navigator.language") == "fr-FR"
    assert driver.execute_script("return (1.5).toLocaleString(navigator.language)") == "1,5"
