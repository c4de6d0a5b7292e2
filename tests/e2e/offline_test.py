"""The window's way back when the service cannot be reached: the failure page of the product
instead of the engine's text, then the service as if nothing happened, without any input; and a
certificate nobody trusts shown as such, with no retry and no way past."""

import json
import os
import subprocess
import time

from harness import Display, Program, Site, hold_port, main, wait_for

# Calls a granted command through the bridge once loaded and reports what it got.
HOSTED_PAGE = """<script>
window.__OMBREL_INTERNALS__.invoke('plugin:probe|echo', { value: 42 })
  .then((value) => 'ok ' + JSON.stringify(value), (error) => 'error ' + error)
  .then((result) => fetch('/report?kind=hosted&href=' + encodeURIComponent(location.href) +
                          '&result=' + encodeURIComponent(result)));
</script>"""

PAGE_BACKGROUND = (9, 9, 15)  # the failure page's background, the product's own


def pixel(path, x, y):
    text = subprocess.run(["convert", path, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                           f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                          capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in text.split(","))


def test_failure_page_until_the_service_answers(executable):
    artefacts = os.environ.get("VARNEK_E2E_ARTEFACTS", "/tmp")
    os.makedirs(artefacts, exist_ok=True)
    shot = os.path.join(artefacts, "offline_page.png")
    with Display() as display, hold_port() as service_port:
        program = Program(display, executable)
        try:
            window = program.window()

            def failure_page_shown():
                display.run("import", "-window", window, shot)
                return pixel(shot, 40, 400) == PAGE_BACKGROUND
            wait_for(failure_page_shown, timeout=30, interval=0.5, what="the failure page")
            started = time.monotonic()
            with Site({"/home": HOSTED_PAGE}, held=service_port) as site:
                wait_for(lambda: site.last_report("result"), timeout=90, what="the service's page")
                waited = time.monotonic() - started
            assert program.process.poll() is None, "the program ended"
        finally:
            program.kill()
    report = site.last_report("result")
    assert report["href"] == site.origin + "/home", report
    assert report["result"] == "ok " + json.dumps({"value": 42}, separators=(",", ":")), report
    assert waited < 70, f"the retry took {waited:.0f} s"


def test_certificate_failure_without_a_way_past(_):
    """The product's program trusts no extra certificate: the page says so and never retries."""
    artefacts = os.environ.get("VARNEK_E2E_ARTEFACTS", "/tmp")
    shot = os.path.join(artefacts, "certificate_page.png")
    with Display() as display, Site({"/home": HOSTED_PAGE}, tls=True) as site:
        program = Program(display, os.environ["VARNEK_E2E_UNTRUSTED"])
        try:
            window = program.window(timeout=40)

            def failure_page_shown():
                display.run("import", "-window", window, shot)
                return pixel(shot, 40, 400) == PAGE_BACKGROUND
            wait_for(failure_page_shown, timeout=30, interval=0.5, what="the certificate page")
            shown_after = site.connections
            # A network failure would have been retried three times by now.
            time.sleep(15)
            assert program.process.poll() is None, "the program ended"
            assert site.connections == shown_after, (shown_after, site.connections)
        finally:
            program.kill()
    assert site.requests == [], site.requests


if __name__ == "__main__":
    main([test_failure_page_until_the_service_answers, test_certificate_failure_without_a_way_past])
