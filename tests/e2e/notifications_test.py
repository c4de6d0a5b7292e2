"""Permission prompts and web notifications: the page asks, the user answers the program's own
prompt, the notification reaches the desktop's notification service as text naming the page's
site, a click on it reaches the page (a signal forged by another connection does not), the answer
holds for the next run, and a cross-origin frame is refused without a prompt."""

import os
import shutil
import subprocess
import tempfile
import time

from harness import Display, Program, Site, main, wait_for
from notification_service import NotificationService, settle

FRAME_PORT = 47803

# A click anywhere asks (the engine asks only on a user gesture); once granted, a notification
# reports its click and its closing.
HOSTED_PAGE = """<!DOCTYPE html><html><body style="margin:0">
<button id="ask" style="position:fixed;inset:0;width:100%;height:100%">Ask</button>
<iframe src="http://localhost:47803/frame" style="display:none"></iframe>
<script>
const report = (query) => fetch('/report?' + new URLSearchParams(query));
report({ loaded: Notification.permission });
window.addEventListener('message', (event) => report({ frame: event.data }));
function notify() {
  const n = new Notification('Export <b>finished</b>',
                             { body: '<a href="https://evil.example/">report.csv</a> & co' });
  n.onshow = () => report({ shown: 1 });
  n.onclick = () => { report({ clicked: 1 }); n.close(); };
}
document.getElementById('ask').onclick = () =>
  Notification.requestPermission().then((answer) => {
    report({ answer });
    if (answer === 'granted') notify();
  });
</script></body></html>"""

FRAME_PAGE = """<!DOCTYPE html><script>
Notification.requestPermission().then((answer) => parent.postMessage(answer, '*'));
</script>"""


def prompts(display, text="wants to show notifications"):
    result = display.run("xdotool", "search", "--name", text, check=False)
    return result.stdout.split()


def click_page(display, window):
    display.run("xdotool", "mousemove", "--window", window, "300", "300", "click", "1")


def test_prompt_notification_and_memory(executable):
    home = tempfile.mkdtemp(prefix="varnek-e2e-notifications-")
    env = {"XDG_DATA_HOME": os.path.join(home, "data")}
    try:
        with Display() as display, NotificationService() as service, \
                Site({"/frame": FRAME_PAGE}, port=FRAME_PORT), \
                Site({"/home": HOSTED_PAGE}) as site:
            program = Program(display, executable, dict(service.env, **env), home=home)
            try:
                window = program.window()
                assert wait_for(lambda: site.last_report("loaded"))["loaded"] == "default"
                # The cross-origin frame was refused, and nobody was asked.
                assert wait_for(lambda: site.last_report("frame"))["frame"] == "denied"
                assert prompts(display) == []

                click_page(display, window)
                prompt = wait_for(lambda: prompts(display), what="the permission prompt")[0]
                display.run("xdotool", "windowfocus", "--sync", prompt, "key", "alt+a")
                assert wait_for(lambda: site.last_report("answer"))["answer"] == "granted"
                wait_for(lambda: prompts(display) == [], what="the prompt to close")

                # Text, not markup, from a sender that names the page's site.
                notified = service.notified("Export &lt;b&gt;finished&lt;/b&gt;")
                assert notified.startswith('"127.0.0.1:47801" '), notified
                log = open(service.log, encoding="utf-8").read()  # the body's lines as they came
                assert ('"127.0.0.1:47801\n&lt;a href=&quot;https://evil.example/&quot;&gt;'
                        'report.csv&lt;/a&gt; &amp; co"') in log, log
                assert "io.varnek.desktop" in notified, notified
                wait_for(lambda: site.last_report("shown"), what="the page's onshow")
                # Another connection on the bus cannot click it.
                forge = subprocess.run(
                    ["gdbus", "emit", "--session", "--object-path",
                     "/org/freedesktop/Notifications",
                     "--signal", "org.freedesktop.Notifications.ActionInvoked", "uint32 1",
                     "'default'"],
                    env=dict(os.environ, **service.env), capture_output=True, text=True)
                assert forge.returncode == 0, forge.stderr
                settle()
                assert site.last_report("clicked") is None
                # A click on the desktop notification reaches the page, whose close() then
                # withdraws the desktop notification.
                service.click(1)
                wait_for(lambda: site.last_report("clicked"), what="the page's onclick")
                wait_for(lambda: service.lines("CloseNotification"), what="the withdrawal")
            finally:
                program.kill()
            stored = open(os.path.join(home, "data", "io.varnek.desktop", "permissions.json")).read()
            assert '"notifications": "allow"' in stored, stored

            # The next run knows the answer at once and asks nothing.
            site.reports.clear()
            program = Program(display, executable, dict(service.env, **env), home=home)
            try:
                program.window()
                assert wait_for(lambda: site.last_report("loaded"))["loaded"] == "granted"
                click_page(display, program.window())
                assert wait_for(lambda: site.last_report("answer"))["answer"] == "granted"
                settle()
                assert prompts(display) == []
            finally:
                program.kill()
    finally:
        shutil.rmtree(home, ignore_errors=True)


def test_denied_is_remembered_too_in_the_users_language(executable):
    """Under a Spanish locale the prompt is in Spanish; its answer is kept as an allow is."""
    home = tempfile.mkdtemp(prefix="varnek-e2e-notifications-")
    env = {"XDG_DATA_HOME": os.path.join(home, "data"), "LANG": "es_AR.UTF-8",
           "LANGUAGE": "", "LC_ALL": ""}
    spanish = "127.0.0.1:47801 quiere mostrar notificaciones"
    try:
        with Display() as display, NotificationService() as service, \
                Site({"/home": HOSTED_PAGE}) as site:
            for run in range(2):
                site.reports.clear()
                program = Program(display, executable, dict(service.env, **env), home=home)
                try:
                    window = program.window()
                    wait_for(lambda: site.last_report("loaded"))
                    click_page(display, window)
                    if run == 0:
                        prompt = wait_for(lambda: prompts(display, spanish), what="the prompt")[0]
                        # "_Denegar"
                        display.run("xdotool", "windowfocus", "--sync", prompt, "key", "alt+d")
                    assert wait_for(lambda: site.last_report("answer"))["answer"] == "denied"
                    time.sleep(1)
                    assert prompts(display, "quiere") == []
                finally:
                    program.kill()
            assert service.lines("Notify") == []
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main([test_prompt_notification_and_memory,
          test_denied_is_remembered_too_in_the_users_language])
