"""What a browser keeps and guards of the user's session: cookies across a restart (a private
window's excepted), web content confined to the engine's sandbox, and unsaved work asked about
before a window closes or the program quits."""

import os
import shutil
import subprocess
import tempfile

from harness import Display, Program, Site, children, main, send_close_request, wait_for

ARTEFACTS = os.environ.get("VARNEK_E2E_ARTEFACTS", "/tmp")

# Each page reports the cookies it found, then sets its own.
HOME = """<!doctype html><title>Varnek</title><script>
fetch('/report?kind=home&had=' + encodeURIComponent(document.cookie));
document.cookie = 'keep=1; max-age=86400; secure; samesite=lax';
document.cookie = 'session=1; secure; samesite=lax';
</script>"""
PRIVATE = """<!doctype html><title>Private</title><script>
fetch('/report?kind=private&had=' + encodeURIComponent(document.cookie));
document.cookie = 'private=1; max-age=86400; secure; samesite=lax';
</script>"""

# A half-written message that the page does not want to lose.
EDITOR = """<!doctype html><title>Varnek</title>
<body style="margin:0"><textarea id="draft" style="width:100%;height:400px"></textarea><script>
addEventListener('beforeunload', (event) => { event.preventDefault(); event.returnValue = ''; });
document.getElementById('draft').addEventListener('input', () => fetch('/report?kind=typed'));
fetch('/report?kind=editor');
</script></body>"""
PLAIN = """<!doctype html><title>Varnek</title><p>Nothing to lose.</p>
<script>fetch('/report?kind=plain');</script>"""


def reports(site, kind):
    return [r for r in site.reports if r.get("kind") == kind]


def end(display, program):
    """Ends the program as its user does where the test can (the close button), else kills it."""
    if display.wayland:
        program.kill()
        return
    # The page's report can reach the site before the window's title changes.
    private = wait_for(lambda: display.run("xdotool", "search", "--name", "^Private$",
                                           check=False).stdout.split(), what="the private window")
    send_close_request(display, program.window())
    for window in private:
        send_close_request(display, window)
    status = program.wait()
    assert status == 0, (status, program.stderr)


def home_cookies(site):
    return [headers.get("Cookie", "") for path, headers in site.requests if path == "/home"]


def test_cookies_are_kept_across_a_restart_but_session_and_private_ones_are_not(executable):
    pages = {"/home": HOME, "/private": PRIVATE}
    home = tempfile.mkdtemp(prefix="varnek-e2e-home-")  # the same user, twice
    with Display() as display, Site(pages, tls=True) as site:
        try:
            first = Program(display, executable, home=home)
            try:
                wait_for(lambda: reports(site, "home") and reports(site, "private"),
                         timeout=40, what="both pages")
                wait_for(lambda: os.path.exists(os.path.join(
                    home, ".local/share", os.path.basename(executable), "cookies.sqlite")),
                    what="the cookie store in the program's data folder")
                end(display, first)
            finally:
                first.kill()
            site.reports.clear()
            second = Program(display, executable, home=home)
            try:
                wait_for(lambda: reports(site, "home") and reports(site, "private"),
                         timeout=40, what="both pages again")
            finally:
                second.kill()
        finally:
            shutil.rmtree(home, ignore_errors=True)
    assert home_cookies(site)[0] == "", home_cookies(site)
    # Sent by the engine with the request, and seen by the page.
    assert home_cookies(site)[-1] == "keep=1", home_cookies(site)
    assert reports(site, "home")[-1]["had"] == "keep=1", site.reports
    assert reports(site, "private")[-1].get("had", "") == "", site.reports


def test_web_content_runs_in_the_sandbox(executable):
    runtime = tempfile.mkdtemp(prefix="varnek-e2e-runtime-")  # a session's own, as a desktop's
    env = {} if os.environ.get("VARNEK_E2E_SERVER") == "wayland" else {"XDG_RUNTIME_DIR": runtime}
    with Display() as display, Site({"/home": HOME, "/private": PRIVATE}, tls=True) as site:
        program = Program(display, executable, env=env)
        try:
            wait_for(lambda: reports(site, "home") and reports(site, "private"),
                     timeout=40, what="both pages")
            with open(os.path.join(program.home, "notes.txt"), "w") as notes:
                notes.write("the user's own")
            web = [pid for pid, name in children(program.process.pid)
                   if name.startswith("WebKitWebProces")]
            assert len(web) >= 2, children(program.process.pid)
            for pid in web:
                with open(f"/proc/{pid}/status") as status:
                    fields = dict(line.split(":", 1) for line in status if ":" in line)
                assert fields["Seccomp"].strip() == "2", (pid, fields["Seccomp"])
                assert fields["NoNewPrivs"].strip() == "1", (pid, fields["NoNewPrivs"])
                for namespace in ("mnt", "pid"):
                    assert (os.readlink(f"/proc/{pid}/ns/{namespace}")
                            != os.readlink(f"/proc/self/ns/{namespace}")), (pid, namespace)
                # Of the user's home only what the engine binds for itself is there.
                root = f"/proc/{pid}/root"
                seen = [os.path.relpath(os.path.join(folder, name), root + program.home)
                        for folder, folders, files in os.walk(root + program.home)
                        for name in folders + files]
                assert "notes.txt" not in seen, seen
                data = os.path.join(".local/share", os.path.basename(executable))
                assert not [path for path in seen if path.startswith(data + "/")
                            and not path.startswith(data + "/mediakeys")], seen
        finally:
            program.kill()
            shutil.rmtree(runtime, ignore_errors=True)


def main_window(display):
    found = display.run("xdotool", "search", "--onlyvisible", "--name", "^Varnek$", check=False)
    ids = found.stdout.split()
    return ids[0] if ids else None


def type_a_draft(display, window, site):
    display.run("xdotool", "windowfocus", "--sync", window, check=False)
    display.run("xdotool", "mousemove", "--window", window, "800", "300", "click", "1")
    display.run("xdotool", "type", "half a message")
    wait_for(lambda: reports(site, "typed"), what="the page to see the typing")


def test_closing_asks_a_page_with_unsaved_work(executable):
    if os.environ.get("VARNEK_E2E_SERVER") == "wayland":
        return  # keys and windows are driven with X tools
    with Display() as display, Site({"/home": EDITOR, "/private": PRIVATE}, tls=True) as site:
        program = Program(display, executable)
        try:
            wait_for(lambda: reports(site, "editor"), timeout=40, what="the editor")
            window = program.window()
            type_a_draft(display, window, site)
            for keys in ("ctrl+w", "ctrl+q"):
                display.run("xdotool", "key", keys)
                display.run("sleep", "1.5")
                display.screenshot(os.path.join(ARTEFACTS, f"leave-question-{keys}.png"))
                # Stay: the question goes, the window and the draft stay.
                display.run("xdotool", "key", "Escape")
                display.run("sleep", "1")
                assert program.process.poll() is None, program.process.returncode
                assert main_window(display) == window, keys
            # Leave: the window goes; the private window keeps the program running.
            display.run("xdotool", "key", "ctrl+w")
            display.run("sleep", "1.5")
            display.run("xdotool", "key", "Return")
            wait_for(lambda: main_window(display) is None, what="the window to close on Leave")
            assert program.process.poll() is None
        finally:
            program.kill()


def test_a_page_without_unsaved_work_closes_at_once(executable):
    if os.environ.get("VARNEK_E2E_SERVER") == "wayland":
        return
    with Display() as display, Site({"/home": PLAIN, "/private": PRIVATE}, tls=True) as site:
        program = Program(display, executable)
        try:
            wait_for(lambda: reports(site, "plain"), timeout=40, what="the page")
            window = program.window()
            display.run("xdotool", "windowfocus", "--sync", window, check=False)
            display.run("xdotool", "mousemove", "--window", window, "800", "300", "click", "1")
            display.run("xdotool", "key", "ctrl+q")
            assert program.wait(timeout=10) == 0, program.stderr
        finally:
            program.kill()


def small_window(display, name):
    """A shown window of that name smaller than the main window (a dialog)."""
    found = display.run("xdotool", "search", "--onlyvisible", "--name", name, check=False)
    for window in found.stdout.split():
        geometry = display.run("xdotool", "getwindowgeometry", "--shell", window).stdout
        width = int(dict(line.split("=") for line in geometry.split())["WIDTH"])
        if width < 900:
            return window
    return None


def test_without_a_sandbox_the_program_says_why_and_ends(executable):
    """Bubblewrap refusing to start (here: replaced by `false` in a mount namespace of the test's
    own) leaves no way to show a page safely: a dialog and standard error say so."""
    if os.environ.get("VARNEK_E2E_SERVER") == "wayland" or os.geteuid() != 0:
        return  # the dialog is found with X tools; the bind mount needs root
    with Display() as display:
        env = dict(display.env(), HOME=tempfile.mkdtemp(prefix="varnek-e2e-home-"))
        script = 'mount --bind /bin/false /usr/bin/bwrap && exec "$0"'
        process = subprocess.Popen(["unshare", "-m", "sh", "-c", script, executable], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            dialog = wait_for(lambda: small_window(display, "^Varnek$"), what="the dialog")
            display.screenshot(os.path.join(ARTEFACTS, "sandbox-refused.png"))
            send_close_request(display, dialog)
            _, errors = process.communicate(timeout=20)
        finally:
            if process.poll() is None:
                process.kill()
            shutil.rmtree(env["HOME"], ignore_errors=True)
    assert process.returncode != 0, process.returncode
    assert "the web content sandbox cannot start" in errors, errors


if __name__ == "__main__":
    main([test_cookies_are_kept_across_a_restart_but_session_and_private_ones_are_not,
          test_web_content_runs_in_the_sandbox,
          test_closing_asks_a_page_with_unsaved_work,
          test_a_page_without_unsaved_work_closes_at_once,
          test_without_a_sandbox_the_program_says_why_and_ends])
