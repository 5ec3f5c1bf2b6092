"""What the browser tests, the benchmark and the screenshot script share: the
page's static server, the proxy that records every request leaving it, and
headless Chromium started so that nothing but the page's own folder is
reached."""

import functools
import http.server
import json
import os
import socket
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

# Debian's binary itself: its /usr/bin wrapper adds extensions and keys that
# make requests of their own.
CHROMIUM = os.environ.get("PARVOLANE_CHROMIUM", "/usr/lib/chromium/chromium")
CHROMEDRIVER = os.environ.get("PARVOLANE_CHROMEDRIVER", "/usr/bin/chromedriver")

# Everything Chromium would fetch by itself (updates, safe browsing,
# translation, sync, metrics) is switched off, so that whatever the recorder
# sees comes from the page.
QUIET_SWITCHES = [
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    "--disable-default-apps",
    "--disable-domain-reliability",
    "--disable-client-side-phishing-detection",
    "--no-default-browser-check",
    "--disable-extensions",
    "--disable-component-extensions-with-background-pages",
    "--disable-breakpad",
    "--metrics-recording-only",
    "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication,"
    "NetworkTimeServiceQuerying",
]

# What Chromium 156 still asks by itself whatever the switches (the component
# updater and the account check of a new profile): the browser's, never the
# page's, and dropped from what the recorder reports. The harness's own test
# (test_harness.py) shows that a page that asks nothing leaves nothing else.
BROWSER_OWN_REQUESTS = (
    "CONNECT update.googleapis.com:443 ",
    "POST http://update.googleapis.com/service/update2/",
    "CONNECT accounts.google.com:443 ",
    "GET http://clients2.google.com/time/",
)


def page_requests(lines):
    """The recorded request lines less the browser's own."""
    return [line for line in lines if not line.startswith(BROWSER_OWN_REQUESTS)]


class _PageHandler(http.server.SimpleHTTPRequestHandler):
    # Module scripts load only with a JavaScript type, and streaming
    # compilation of WebAssembly only with application/wasm.
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".mjs": "text/javascript",
        ".js": "text/javascript",
        ".wasm": "application/wasm",
        ".svg": "image/svg+xml",
        ".css": "text/css",
        ".json": "application/json",
    }

    def end_headers(self):
        # Each test loads the page afresh.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        self.server.served.append(self.path)


class PageServer:
    """Serves one folder on 127.0.0.1 at a port the system chooses."""

    def __init__(self, folder):
        handler = functools.partial(_PageHandler, directory=str(folder))
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self._server.daemon_threads = True
        self._server.served = []
        self.port = self._server.server_address[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    @property
    def served(self):
        return list(self._server.served)

    def close(self):
        self._server.shutdown()
        self._server.server_close()


class RequestRecorder:
    """A proxy that never forwards: it records the first line of every
    request it receives (GET http://host/..., CONNECT host:443 ...) and closes
    the connection, so the request fails in the page."""

    def __init__(self):
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._socket.bind(("127.0.0.1", 0))
        self._socket.listen(64)
        self.port = self._socket.getsockname()[1]
        self._lines = []
        self._lock = threading.Lock()
        self._closed = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while True:
            try:
                connection, _ = self._socket.accept()
            except OSError:
                return
            with connection:
                connection.settimeout(2)
                data = b""
                try:
                    while b"\n" not in data and len(data) < 8192:
                        chunk = connection.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                except OSError:
                    pass
                line = data.split(b"\r\n", 1)[0].decode("latin-1") or "(a connection that sent nothing)"
                with self._lock:
                    self._lines.append(line)

    @property
    def lines(self):
        with self._lock:
            return list(self._lines)

    def clear(self):
        with self._lock:
            self._lines.clear()

    def close(self):
        self._socket.close()


def chromium_options(page_port, recorder_port, lang=None, download_dir=None, width=1280, height=1000):
    """Headless Chromium whose every request goes through the recorder,
    except those to the page's own server."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for switch in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                   f"--window-size={width},{height}", *QUIET_SWITCHES]:
        options.add_argument(switch)
    # Loopback addresses normally bypass a proxy; <-loopback> takes that
    # away, so another port or localhost reaches the recorder as well.
    options.add_argument(f"--proxy-server=http://127.0.0.1:{recorder_port}")
    options.add_argument(f"--proxy-bypass-list=<-loopback>;127.0.0.1:{page_port}")
    prefs = {}
    if lang:
        options.add_argument(f"--lang={lang}")
        prefs["intl.accept_languages"] = lang
    if download_dir:
        prefs.update({
            "download.default_directory": str(download_dir),
            "download.prompt_for_download": False,
            "download.directory_upgrade": True,
            "safebrowsing.enabled": False,
        })
    if prefs:
        options.add_experimental_option("prefs", prefs)
    return options


def start_chromium(page_port, recorder_port, lang=None, download_dir=None, width=1280, height=1000):
    options = chromium_options(page_port, recorder_port, lang, download_dir, width, height)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_script_timeout(120)
    if download_dir:
        driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                               {"behavior": "allow", "downloadPath": str(download_dir)})
    return driver


def wait_ready(driver, timeout=30):
    """Waits for window.parvolaneReady; returns why it did not resolve (its
    rejection, or the page's status line after timeout seconds), or None."""
    WebDriverWait(driver, timeout).until(
        lambda d: d.execute_script("return document.readyState === 'complete'"))
    return driver.execute_async_script("""
        const [timeout, done] = arguments;
        const status = () => (document.getElementById('status') || {}).textContent;
        if (!window.parvolaneReady) {
          done('the page defines no window.parvolaneReady; status: ' + status());
          return;
        }
        const timer = setTimeout(() => done('window.parvolaneReady not settled after ' + timeout +
                                             ' s; status: ' + status()), timeout * 1000);
        window.parvolaneReady.then(() => { clearTimeout(timer); done(null); },
                                   (e) => { clearTimeout(timer); done(String(e && e.stack || e)); });
    """, timeout)


# The module's answer as JSON text (JSON.stringify writes the shortest text
# that reads back as the same binary64), or the error's kind and message.
_CALL_MODULE = """
const [name, request, done] = arguments;
import('./parvolane.mjs')
  .then((module) => module[name](request))
  .then((answer) => done({answer: JSON.stringify(answer)}),
        (error) => done({error: {kind: error && error.kind, name: error && error.name,
                                 message: error && error.message, text: String(error)}}));
"""


def call_module(driver, name, request):
    """Calls parvolane.mjs's function name on request in the page; returns
    ("answer", parsed JSON) or ("error", {kind, name, message, text})."""
    reply = driver.execute_async_script(_CALL_MODULE, name, request)
    if "answer" in reply:
        return "answer", json.loads(reply["answer"])
    return "error", reply["error"]
