"""A private session bus with a stand-in notification service (Debian's python3-dbusmock), for
tests of what the program shows on the desktop."""

import os
import subprocess
import tempfile
import time

from harness import SessionBus, wait_for

# dbusmock lives with Debian's own Python, whichever Python runs the test.
SYSTEM_PYTHON = "/usr/bin/python3"
PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"


class NotificationService:
    """The freedesktop Notifications service on a session bus of its own; every call is logged.
    `env` names that bus to a program."""

    def __enter__(self):
        self.bus = SessionBus().__enter__()
        self.env = self.bus.env
        bus_env = dict(os.environ, **self.env)
        self.log = tempfile.NamedTemporaryFile(prefix="varnek-notifications-", suffix=".log",
                                               delete=False).name
        self.process = subprocess.Popen(
            [SYSTEM_PYTHON, "-m", "dbusmock", "--template", "notification_daemon", "-l", self.log],
            env=bus_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: subprocess.run(
            ["gdbus", "introspect", "--session", "--dest", NAME, "--object-path", PATH],
            env=bus_env, capture_output=True).returncode == 0, what="the notification service")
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
                        signature, args], env=dict(os.environ, **self.env), check=True,
                       capture_output=True)

    def click(self, notification_id, action="default"):
        self.emit("ActionInvoked", "us", f"[<uint32 {notification_id}>, <'{action}'>]")

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.bus.__exit__(*exc)
        os.unlink(self.log)


def settle():
    """Time for a call the program makes to reach the service's log."""
    time.sleep(0.5)
