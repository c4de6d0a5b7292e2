"""A private session bus with a stand-in notification service (Debian's python3-dbusmock), for
tests of what the program shows on the desktop."""

import os
import subprocess
import sys
import tempfile
import time

from harness import wait_for

# dbusmock lives with Debian's own Python, whichever Python runs the test.
SYSTEM_PYTHON = "/usr/bin/python3"
PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"


def run_on_private_bus():
    """Runs this test again inside dbus-run-session, once: the program and the service then
    share a session bus that ends with the test."""
    if os.environ.get("VARNEK_E2E_PRIVATE_BUS") == "1":
        return
    env = dict(os.environ, VARNEK_E2E_PRIVATE_BUS="1")
    os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv], env)


class NotificationService:
    """The freedesktop Notifications service on the session bus; every call is logged."""

    def __enter__(self):
        self.log = tempfile.NamedTemporaryFile(prefix="varnek-notifications-", suffix=".log",
                                               delete=False).name
        self.process = subprocess.Popen(
            [SYSTEM_PYTHON, "-m", "dbusmock", "--template", "notification_daemon", "-l", self.log],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: subprocess.run(
            ["gdbus", "introspect", "--session", "--dest", NAME, "--object-path", PATH],
            capture_output=True).returncode == 0, what="the notification service")
        return self

    def lines(self, method):
        with open(self.log, encoding="utf-8", errors="replace") as log:
            return [line.split(" ", 2)[2] if line.count(" ") >= 2 else ""
                    for line in log.read().splitlines() if line.split(" ")[1:2] == [method]]

    def notified(self, text):
        """The arguments of the first Notify call whose text holds `text`, waiting for it."""
        return wait_for(lambda: next((line for line in self.lines("Notify") if text in line), None),
                        what=f"a notification with {text!r}")

    def emit(self, signal, signature, args):
        subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", PATH,
                        "--method", "org.freedesktop.DBus.Mock.EmitSignal", NAME, signal,
                        signature, args], check=True, capture_output=True)

    def click(self, notification_id, action="default"):
        self.emit("ActionInvoked", "us", f"[<uint32 {notification_id}>, <'{action}'>]")

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(timeout=10)
        os.unlink(self.log)


def settle():
    """Time for a call the program makes to reach the service's log."""
    time.sleep(0.5)
