"""A WebDriver session drives the program through the engine's driver with a standard client:
navigate, find, click a button whose handler calls a command through the bridge, execute script,
screenshot, and the program ends cleanly with the session. Started while the service is down, the
session also sees that the failure page holds no grant and that the service's page comes back
with its bridge."""

import contextlib
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile

from harness import Display, Site, hold_port, main, wait_for

try:
    import selenium  # noqa: F401
except ImportError:  # Debian's python3-selenium, when python3 is another interpreter
    sys.path.append("/usr/lib/python3/dist-packages")
from selenium import webdriver
from selenium.common.exceptions import NoSuchFrameException, SessionNotCreatedException
from selenium.webdriver.common.by import By

BUTTON_PAGE = """<!DOCTYPE html>
<button id="call">Call</button><output id="result"></output>
<script>
document.getElementById('call').onclick = () =>
  window.__OMBREL_INTERNALS__.invoke('plugin:probe|echo', { clicked: true })
    .then((value) => JSON.stringify(value), (error) => 'error ' + error)
    .then((text) => { document.getElementById('result').textContent = text; });
</script>"""

INVOKE_ECHO = """const done = arguments[arguments.length - 1];
window.__OMBREL_INTERNALS__.invoke('plugin:probe|echo', { a: 1 })
  .then((value) => done('ok ' + JSON.stringify(value)), (error) => done('error ' + error));"""

# The driver starts this in place of the program, to learn how the program ended.
WRAPPER = """#!/bin/sh
"$VARNEK_PROGRAM" "$@"
echo $? > "$VARNEK_STATUS"
"""


def session_options(binary):
    options = webdriver.WebKitGTKOptions()
    options.binary_location = binary
    options.set_capability("browserName", "Varnek")  # the product name the program reports
    return options


def in_page(run, *args):
    """Runs a script; while the service is down each retry swaps the failure page's document, and
    a script that meets the swap runs again in the new one."""
    for _ in range(20):
        try:
            return run(*args)
        except NoSuchFrameException:
            continue
    return run(*args)


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_session_drives_the_program(executable):
    work = tempfile.mkdtemp(prefix="varnek-e2e-webdriver-")
    wrapper, status = os.path.join(work, "program"), os.path.join(work, "status")
    with open(wrapper, "w") as out:
        out.write(WRAPPER)
    os.chmod(wrapper, stat.S_IRWXU)
    artefacts = os.environ.get("VARNEK_E2E_ARTEFACTS", work)
    os.makedirs(artefacts, exist_ok=True)
    pages = {"/home": "<p>home</p>", "/button": BUTTON_PAGE}
    with Display() as display, hold_port() as service_port:
        port = free_port()
        env = dict(display.env(), HOME=work, OMBREL_WEBVIEW_AUTOMATION="true",
                   VARNEK_PROGRAM=executable, VARNEK_STATUS=status)
        driver_process = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        driver = None
        try:
            wait_for(lambda: listening(port), what="the driver")
            driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}",
                                      options=session_options(wrapper))
            driver.set_script_timeout(20)
            # The service is down: the failure page sits at an opaque origin, so the bridge it
            # carries is refused, while the window's address stays the service's.
            wait_for(lambda: in_page(driver.execute_script, "return location.href") ==
                     "about:blank", what="the failure page")
            assert driver.current_url.endswith(":47801/home"), driver.current_url
            refused = in_page(driver.execute_async_script, INVOKE_ECHO)
            assert refused.startswith("error "), refused
            with Site(pages, held=service_port) as site:
                wait_for(lambda: in_page(driver.execute_script, "return location.href") ==
                         site.origin + "/home", timeout=90, what="the service's page")
                assert driver.execute_async_script(INVOKE_ECHO) == 'ok {"a":1}'
                drive_the_button_page(driver, site, artefacts)
            driver.quit()
            driver = None
            wait_for(lambda: os.path.exists(status) and open(status).read().strip(),
                     what="the program's end")
            assert open(status).read().strip() == "0", open(status).read()
        finally:
            if driver:
                driver.quit()
            driver_process.terminate()
            driver_process.wait(timeout=10)
            shutil.rmtree(work, ignore_errors=True)


def drive_the_button_page(driver, site, artefacts):
    driver.get(site.origin + "/button")
    assert driver.current_url == site.origin + "/button", driver.current_url
    driver.find_element(By.ID, "call").click()
    result = driver.find_element(By.ID, "result")
    wait_for(lambda: result.text, what="the command's result")
    assert result.text == '{"clicked":true}', result.text
    assert driver.execute_script(
        "return typeof window.__OMBREL_INTERNALS__.invoke") == "function"
    png = driver.get_screenshot_as_png()
    assert png.startswith(b"\x89PNG"), png[:8]
    with open(os.path.join(artefacts, "webdriver_page.png"), "wb") as out:
        out.write(png)


def test_automation_stays_off_without_the_variable(executable):
    """The session the switch allows fails without it, with the engine's refusal: a program that
    does not allow automation names no product for the driver to match. Only the switch differs
    between the two sessions, so nothing else can refuse the second."""
    work = tempfile.mkdtemp(prefix="varnek-e2e-webdriver-")

    def session(display, switch):
        env = dict(display.env(), HOME=work)
        env.pop("OMBREL_WEBVIEW_AUTOMATION", None)
        if switch:
            env["OMBREL_WEBVIEW_AUTOMATION"] = "true"
        with running_driver(env) as port:
            driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}",
                                      options=session_options(executable))
            try:
                return driver.capabilities["browserName"]
            finally:
                driver.quit()

    try:
        with Display() as display, Site({"/home": "<p>home</p>"}):
            assert session(display, switch=True) == "Varnek"
            try:
                session(display, switch=False)
            except SessionNotCreatedException as refused:
                assert refused.msg == "Failed to match capabilities", refused.msg
            else:
                raise AssertionError("a session started without the switch")
    finally:
        shutil.rmtree(work, ignore_errors=True)


@contextlib.contextmanager
def running_driver(env):
    """The engine's driver on a port of its own; the program it starts inherits `env`."""
    port = free_port()
    driver_process = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: listening(port), what="the driver")
        yield port
    finally:
        driver_process.terminate()
        driver_process.wait(timeout=10)


if __name__ == "__main__":
    main([test_session_drives_the_program, test_automation_stays_off_without_the_variable])
