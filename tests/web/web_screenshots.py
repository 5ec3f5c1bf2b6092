"""Three screenshots of the page for tools/web-screenshots.sh: Design after a
Go! (the message box open), Rules with its picture, Apply with its result."""

import pathlib
import sys

import flows
import harness


def scroll_to(driver, id_):
    driver.execute_script("document.getElementById(arguments[0]).scrollIntoView({block: 'start'})", id_)


def main(out, folder):
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    server = harness.PageServer(out)
    recorder = harness.RequestRecorder()
    driver = harness.start_chromium(server.port, recorder.port, width=1280, height=1000)
    try:
        # The viewport itself at 1280x1000, whatever the window's frame takes.
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 1280, "height": 1000, "deviceScaleFactor": 1, "mobile": False})
        driver.get(server.origin + "/index.html")
        assert harness.wait_ready(driver) is None
        flows.focus(driver, "alpha")
        flows.keys(driver, "0.05", "\ue004", "4", "\ue004", "0.0001", "\ue007")  # Tab, Tab, Enter
        flows.wait_message(driver)
        flows.wait_svg(driver, "levels-picture")
        driver.save_screenshot(str(folder / "design.png"))
        flows.close_message(driver)

        flows.rules_go(driver)
        # The rules' table and, below it, their picture.
        scroll_to(driver, "rules-summary")
        driver.save_screenshot(str(folder / "rules.png"))

        flows.apply_go(driver)
        scroll_to(driver, "apply")
        driver.save_screenshot(str(folder / "apply.png"))
    finally:
        driver.quit()
        server.close()
        recorder.close()
    for name in ("design.png", "rules.png", "apply.png"):
        print(folder / name)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
