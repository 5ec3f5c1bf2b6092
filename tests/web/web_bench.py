"""The page's figures for bench/web.sh: the search at the largest k in the
page against the native companion's whole process, and the load to the first
answer shown."""

import json
import statistics
import subprocess
import sys
import time

import flows
import harness


def main(out, companion, runs):
    server = harness.PageServer(out)
    recorder = harness.RequestRecorder()
    driver = harness.start_chromium(server.port, recorder.port)
    try:
        # The search itself, through the module as a program would call it
        # from the page's origin.
        driver.get(server.origin + "/index.html")
        times = driver.execute_async_script("""
            const [runs, done] = arguments;
            import('./parvolane.mjs').then(async (m) => {
              const times = [];
              let answer = null;
              for (let i = 0; i < runs; i++) {
                const t0 = performance.now();
                answer = await m.search({alpha: 0.05, tests: 1029, precision: 1e-4});
                times.push(performance.now() - t0);
              }
              done({times, answer: JSON.stringify(answer)});
            }, (e) => done({error: String(e)}));
        """, runs)
        assert "error" not in times, times
        load_failure = None
        # Load to the first answer: navigation start (performance.now()'s
        # zero) to the result message shown, Go! pressed as soon as the page
        # says it is ready.
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            new MutationObserver((changes, observer) => {
              const box = document.getElementById('message');
              if (box && box.open && document.getElementById('message-text').textContent) {
                window.firstAnswerAt = performance.now();
                observer.disconnect();
              }
            }).observe(document, {attributes: true, childList: true, subtree: true});
            addEventListener('load', () => window.parvolaneReady.then(() => document.getElementById('go').click()));
        """})
        loads = []
        try:
            for _ in range(runs):
                driver.get(server.origin + "/index.html")
                flows.wait_message(driver, timeout=60)
                loads.append(driver.execute_script("return window.firstAnswerAt"))
        except Exception as error:  # the figure is reported missing, the others still printed
            load_failure = f"{type(error).__name__}: {str(error).strip() or 'no answer shown within 60 s'}"
    finally:
        driver.quit()
        server.close()
        recorder.close()

    native = []
    answer = None
    for _ in range(runs):
        t0 = time.perf_counter()
        run = subprocess.run([companion, "search", "--tests", "1029", "--precision", "1e-4", "--json"],
                             capture_output=True, text=True, check=True)
        native.append((time.perf_counter() - t0) * 1000)
        answer = json.loads(run.stdout)
    page_ms = statistics.median(times["times"])
    native_ms = statistics.median(native)
    same = json.loads(times["answer"]) == answer
    print(f"search tests=1029 precision=1e-4, page (module call): median {page_ms:.1f} ms of {runs}"
          f" (the first, before the engine optimised the search: {times['times'][0]:.1f} ms)")
    print(f"search tests=1029 precision=1e-4, companion (whole process): median {native_ms:.1f} ms of {runs}")
    print(f"ratio page/native: {page_ms / native_ms:.2f}x (target <= 5x); same answer: {same}")
    if load_failure:
        print(f"load to first answer: not measured ({load_failure})")
    else:
        print(f"load to first answer (navigation start to the Go! message): median {statistics.median(loads):.0f} ms"
              f" of {runs}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
