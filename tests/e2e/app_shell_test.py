"""The program's shell: start page, window geometry, menu bar, ending the process."""

import os
import random
import socket
import subprocess
import sys

from harness import (DISPLAYS, FIRST_DISPLAY, NO_BUS, Display, Program, Site, main,
                     send_close_request, wait_for, x_connect)

REPORTING_PAGE = """<!doctype html><html><body><h1>Varnek e2e</h1><script>
function report(kind) {
  fetch('/report?kind=' + kind + '&w=' + innerWidth + '&h=' + innerHeight +
        '&bridge=' + typeof window.__OMBREL_INTERNALS__ + '&api=' + typeof window.__OMBREL__);
}
addEventListener('load', () => report('load'));
addEventListener('resize', () => report('resize'));
</script></body></html>"""

ARTEFACTS = os.environ.get("VARNEK_E2E_ARTEFACTS", os.path.join(os.getcwd(), "e2e-artefacts"))


def start(display, executable, site):
    program = Program(display, executable)
    wait_for(lambda: site.last_report("kind"), what="the start page to load")
    return program


def test_start_page_size_and_user_agent(executable):
    with Display() as display, Site({"/home": REPORTING_PAGE}) as site:
        program = start(display, executable, site)
        try:
            path, headers = site.requests[0]
            assert path == "/home", site.requests
            assert headers.get("User-Agent") == "Varnek-Desktop/1.3.0", headers
            report = site.last_report("kind")
            assert (report["w"], report["h"]) == ("1280", "800"), report
            assert report["bridge"] == "object" and report["api"] == "object", report
            os.makedirs(ARTEFACTS, exist_ok=True)
            display.screenshot(os.path.join(ARTEFACTS, "main-window.png"))
        finally:
            program.kill()


def test_window_keeps_its_minimum_size(executable):
    with Display() as display, Site({"/home": REPORTING_PAGE}) as site:
        program = start(display, executable, site)
        try:
            window = program.window()
            display.run("xdotool", "windowsize", window, "500", "300")
            report = wait_for(lambda: [r for r in site.reports if r.get("kind") == "resize"],
                              what="a resize report")[-1]
            assert int(report["w"]) >= 900 and int(report["h"]) >= 600, report
        finally:
            program.kill()


def test_closing_the_last_window_ends_with_status_0(executable):
    with Display() as display, Site({"/home": REPORTING_PAGE}) as site:
        program = start(display, executable, site)
        send_close_request(display, program.window())
        assert program.wait() == 0, program.stderr


def test_quit_from_the_menu_ends_with_status_0(executable):
    with Display() as display, Site({"/home": REPORTING_PAGE}) as site:
        program = start(display, executable, site)
        window = program.window()
        display.run("xdotool", "windowfocus", "--sync", window, check=False)
        # The window may be gone before xdotool sends the key release, which it reports as failure.
        display.run("xdotool", "key", "--window", window, "ctrl+q", check=False)
        assert program.wait() == 0, program.stderr


def test_a_broken_context_exits_101_without_a_window(executable):
    broken = os.environ["VARNEK_E2E_BROKEN_CONTEXT"]
    with Display() as display, Site({"/home": REPORTING_PAGE}) as site:
        program = Program(display, broken)
        status = program.wait()
        assert status == 101, (status, program.stderr)
        assert program.stderr.endswith("the generated Ombrel `Context` panicked during creation\n"), program.stderr
        assert site.requests == [], site.requests


class SilentDisplay:
    """An X display whose socket takes connections and never answers, as a hung server leaves
    it: an abstract socket on a free number that nobody accepts on."""

    def __enter__(self):
        start = random.randrange(DISPLAYS)
        for offset in range(DISPLAYS):
            number = FIRST_DISPLAY + (start + offset) % DISPLAYS
            taken = x_connect(number)
            if taken is not None:
                taken.close()
                continue
            self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                self.socket.bind(f"\0/tmp/.X11-unix/X{number}")
            except OSError:
                self.socket.close()
                continue
            self.socket.listen(16)
            self.name = f":{number}"
            return self
        raise AssertionError("no free display number")

    def env(self):
        env = dict(os.environ, DISPLAY=self.name, GDK_BACKEND="x11", NO_AT_BRIDGE="1",
                   DBUS_SESSION_BUS_ADDRESS=NO_BUS)
        for name in ("WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        return env

    def __exit__(self, *exc):
        self.socket.close()


def test_a_display_that_does_not_answer_ends_the_program(executable):
    with SilentDisplay() as display:
        program = Program(display, executable)
        try:
            program.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            program.kill()
            raise AssertionError("the program still waits for the display after 10 s") from None
        status = program.wait()
    assert status != 0, (status, program.stderr)
    assert "failed to initialise GTK" in program.stderr, program.stderr


if __name__ == "__main__":
    main([test_start_page_size_and_user_agent, test_window_keeps_its_minimum_size,
          test_closing_the_last_window_ends_with_status_0, test_quit_from_the_menu_ends_with_status_0,
          test_a_broken_context_exits_101_without_a_window,
          test_a_display_that_does_not_answer_ends_the_program])
