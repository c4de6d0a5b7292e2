"""One program per user session: launched again, the program brings the running one's window
forward and ends with status 0, with a session bus and without one; an automation session runs
beside it."""

import subprocess
import time

from harness import Display, NoSessionBus, Program, SessionBus, Site, main, wait_for

PAGE = """<!doctype html><html><head><title>Varnek</title></head><body><h1>Single instance</h1>
<script>addEventListener('load', () => fetch('/report?kind=load'));</script></body></html>"""
# Start-up of a WebKit program on a busy 2-core machine.
START_TIMEOUT = 90.0
# A second launch builds the application and asks the first; it opens no window.
HANDOVER_TIMEOUT = 20.0


def home_loads(site):
    return [path for path, _ in site.requests if path == "/home"]


def focused_window(display):
    return display.run("xdotool", "getwindowfocus", check=False).stdout.strip()


def stacking(display):
    """Top-level window ids, bottom first (xwininfo lists the top first)."""
    tree = display.run("xwininfo", "-root", "-children").stdout
    ids = [int(line.split()[0], 16) for line in tree.splitlines() if line.strip().startswith("0x")]
    return ids[::-1]


class Cover:
    """A window over the program's that takes the focus from it."""

    def __init__(self, display):
        self.display = display
        self.process = subprocess.Popen(["xmessage", "-geometry", "1900x1000+0+0", "cover"],
                                        env=display.env(), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.window = wait_for(self.find, what="the covering window")
        display.run("xdotool", "windowfocus", "--sync", self.window)

    def find(self):
        ids = self.display.run("xdotool", "search", "--onlyvisible", "--name", "xmessage",
                               check=False).stdout.split()
        return ids[0] if ids else None

    def close(self):
        self.process.kill()
        self.process.wait()


def start(display, executable, site, env):
    program = Program(display, executable, env)
    try:
        wait_for(lambda: site.last_report("kind"), START_TIMEOUT, what="the start page")
        return program, program.window()
    except BaseException:
        program.kill()
        raise


def second_launch_case(name, session_kind):
    def test(executable):
        with Display() as display, session_kind() as session, Site({"/home": PAGE}) as site:
            first, window = start(display, executable, site, session.env)
            cover = None
            try:
                cover = Cover(display)
                assert focused_window(display) == cover.window, "the cover did not take the focus"
                assert stacking(display).index(int(window)) < stacking(display).index(int(cover.window))
                began = time.monotonic()
                second = Program(display, executable, session.env, home=first.home)
                status = second.wait(HANDOVER_TIMEOUT)
                assert status == 0, (status, second.stderr)
                wait_for(lambda: focused_window(display) == window, 10, what="the focus on the first window")
                order = stacking(display)
                assert order.index(int(window)) > order.index(int(cover.window)), "not raised"
                assert first.process.poll() is None, "the first program ended"
                assert home_loads(site) == ["/home"], site.requests
                print(f"  second launch ended after {time.monotonic() - began:.1f} s", flush=True)
            finally:
                if cover:
                    cover.close()
                first.kill()
    test.__name__ = f"test_{name}"
    return test


def test_an_automation_session_runs_beside_the_program(executable):
    with Display() as display, SessionBus() as session, Site({"/home": PAGE}) as site:
        first, _ = start(display, executable, site, session.env)
        driven = Program(display, executable, dict(session.env, OMBREL_WEBVIEW_AUTOMATION="true"),
                         home=first.home)
        try:
            wait_for(lambda: len(home_loads(site)) == 2, START_TIMEOUT, what="the second program's page")
            assert driven.process.poll() is None and first.process.poll() is None
        finally:
            driven.kill()
            first.kill()


if __name__ == "__main__":
    main([second_launch_case("with_a_session_bus", SessionBus),
          second_launch_case("without_a_session_bus_the_lock_holds", NoSessionBus),
          test_an_automation_session_runs_beside_the_program])
