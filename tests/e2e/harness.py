"""Drives the real program under Xvfb with a local server that the test starts itself."""

import ctypes
import errno
import faulthandler
import fcntl
import http.server
import os
import random
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse

E2E_PORT = 47801  # the service origin of tests/e2e/contexts.py
# A session bus address nobody answers: a file that is no socket (the engine's sandbox binds the
# path into the web process, so it must exist).
NO_BUS_PATH = os.path.join(tempfile.gettempdir(), "varnek-e2e-no-bus")
open(NO_BUS_PATH, "a").close()
NO_BUS = "unix:path=" + NO_BUS_PATH


def wait_for(predicate, timeout=20.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}")


FIRST_DISPLAY = 51  # below, the numbers that desktops and other tools take first
DISPLAYS = 400      # how many numbers from there a test may try


def x_connect(number, timeout=5.0):
    """A connection to display `number` as X clients make it (the abstract socket first, then the
    socket file), or None when nothing listens there."""
    for address in (f"\0/tmp/.X11-unix/X{number}", f"/tmp/.X11-unix/X{number}"):
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        connection.settimeout(timeout)
        try:
            connection.connect(address)
            return connection
        except OSError:
            connection.close()
    return None


def x_server_answers(number, timeout=5.0):
    """Whether the X server on display `number` answers a connection setup within `timeout` (any
    answer counts, a refusal included): a socket may be left by a server that hangs."""
    connection = x_connect(number, timeout)
    if connection is None:
        return False
    with connection:
        try:
            # Byte order, protocol 11.0, no authorisation.
            connection.sendall(b"l\0\x0b\0\0\0\0\0\0\0\0\0")
            return bool(connection.recv(1))
        except OSError:
            return False


def start_xvfb():
    """A private Xvfb on a free display number above FIRST_DISPLAY, once it answers: (process,
    number). Parallel runs start at different numbers and pass over the taken ones."""
    start = random.randrange(DISPLAYS)
    for offset in range(DISPLAYS):
        number = FIRST_DISPLAY + (start + offset) % DISPLAYS
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        taken = x_connect(number)
        if taken is not None:
            taken.close()
            continue
        read_end, write_end = os.pipe()
        process = subprocess.Popen(
            ["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
             "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        # The number comes back once the server listens; none if another took the display.
        with os.fdopen(read_end) as numbers:
            ready = numbers.readline().strip() == str(number)
        if ready and x_server_answers(number):
            return process, number
        process.kill()
        process.wait()
    raise AssertionError("Xvfb did not start on any display")


class Display:
    """A private Xvfb server on a display number above FIRST_DISPLAY that answers; one screen of
    1920x1080. With VARNEK_E2E_SERVER=wayland in the environment, a private headless Wayland
    compositor instead (`Compositor`), where the X-only tools (`run`, `screenshot`) are not at
    hand."""

    def __init__(self, scale=None):
        self.scale = scale
        self.wayland = None

    def __enter__(self):
        if os.environ.get("VARNEK_E2E_SERVER") == "wayland":
            self.wayland = Compositor().__enter__()
            return self
        self.process, number = start_xvfb()
        self.name = f":{number}"
        return self

    def env(self):
        """A user session of its own, without a session bus: neither the caller's bus (a program
        would find the one running there) nor one started on demand for the display (it would
        outlive the test, with the services it started); a test that wants a bus starts one
        (SessionBus). On X11 the caller's runtime folder is not used either; under Wayland the
        runtime folder is the compositor's own."""
        if self.wayland:
            env = self.wayland.env()
        else:
            env = dict(os.environ, DISPLAY=self.name, GDK_BACKEND="x11", NO_AT_BRIDGE="1")
            env.pop("XDG_RUNTIME_DIR", None)
        env["DBUS_SESSION_BUS_ADDRESS"] = NO_BUS
        if self.scale:
            env["GDK_SCALE"] = str(self.scale)
        return env

    def run(self, *args, check=True):
        if self.wayland:
            raise AssertionError(f"{args[0]} needs X; this run is on Wayland")
        return subprocess.run(list(args), env=self.env(), capture_output=True, text=True,
                              check=check, timeout=60)

    def screenshot(self, path):
        self.run("import", "-window", "root", path)

    def __exit__(self, *exc):
        if self.wayland:
            self.wayland.__exit__(*exc)
            return
        self.process.terminate()
        self.process.wait(timeout=10)


class Compositor:
    """A private headless Wayland compositor (weston's headless backend) of 1920x1080, with a
    runtime directory of its own. It has no input devices: nothing gets the keyboard focus and
    no popup can be shown there."""

    def __enter__(self):
        self.runtime = tempfile.mkdtemp(prefix="varnek-wayland-")
        self.name = "wayland-varnek"
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.log = open(os.path.join(self.runtime, "weston.log"), "w")
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={self.name}",
             "--idle-time=0", "--width=1920", "--height=1080"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        socket_path = os.path.join(self.runtime, self.name)
        try:
            wait_for(lambda: os.path.exists(socket_path) or self.process.poll() is not None,
                     timeout=20, what="weston's socket")
        except AssertionError:
            self.__exit__()
            raise
        if self.process.poll() is not None:
            self.__exit__()
            raise AssertionError("weston did not start")
        return self

    def env(self):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.name,
                   GDK_BACKEND="wayland", NO_AT_BRIDGE="1")
        env.pop("DISPLAY", None)
        return env

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


def hold_port(port=E2E_PORT):
    """Takes the port's lock, waiting for it: test runs outside one ctest (several shells at once)
    take turns on a port. A test that needs the port closed holds it while it is down."""
    lock = open(os.path.join(tempfile.gettempdir(), f"varnek-e2e-port-{port}.lock"), "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    return lock


_certificate = None


def self_signed_certificate():
    """A certificate and key for 127.0.0.1, made once per test run with openssl."""
    global _certificate
    if _certificate is None:
        directory = tempfile.mkdtemp(prefix="varnek-e2e-tls-")
        cert, key = os.path.join(directory, "cert.pem"), os.path.join(directory, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        _certificate = (cert, key)
    return _certificate


class Server:
    """A local server on 127.0.0.1:`port`, over HTTPS with a self-signed certificate when `tls`.
    `answer(path, query, headers)` gives (status, body bytes, content type) for each GET; the
    paths whose whole body was sent are kept in `sent`, and accepted connections are counted in
    `connections`."""

    def __init__(self, answer, port=E2E_PORT, tls=False, held=None):
        self.lock = held or hold_port(port)
        try:
            self._serve(answer, port, tls)
        except BaseException:
            if not held:
                self.lock.close()  # else the next server on this port waits for ever
            raise

    def _serve(self, answer, port, tls):
        self.origin = f"{'https' if tls else 'http'}://127.0.0.1:{port}"
        self.sent = []
        self.connections = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                query = dict(urllib.parse.parse_qsl(url.query))
                # An answer may add headers of its own as a fourth item.
                status, body, content_type, *extra = answer(url.path, query, dict(self.headers))
                self.send_response(status)
                for name, value in (extra[0] if extra else {}).items():
                    self.send_header(name, value)
                if status != 204:
                    self.send_header("Content-Type", content_type)
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if status != 204:
                    self.wfile.write(body)
                server.sent.append(url.path)

            def log_message(self, *args):
                pass

        class Counting(http.server.ThreadingHTTPServer):
            allow_reuse_address = True

            def process_request(self, request, client_address):
                server.connections += 1
                super().process_request(request, client_address)

        # These ports lie in the kernel's range for outgoing connections, so one may hold the
        # port for a moment as its source port: a busy port is tried again for a while.
        deadline = time.monotonic() + 20
        while True:
            try:
                self.server = Counting(("127.0.0.1", port), Handler)
                break
            except OSError as error:
                if error.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                    raise
                time.sleep(0.2)
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*self_signed_certificate())
            # The handshake happens in the handler thread, so one slow client blocks nobody.
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True,
                                                     do_handshake_on_connect=False)

    def __enter__(self):
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        self.lock.close()


class Site(Server):
    """The hosted pages: `pages` maps a path to HTML; every request is recorded, and the query of
    each request to /report is kept in `reports`."""

    def __init__(self, pages, port=E2E_PORT, tls=False, held=None):
        self.pages = pages
        self.requests = []
        self.reports = []
        super().__init__(self._answer, port, tls, held)

    def _answer(self, path, query, headers):
        self.requests.append((path, headers))
        if path == "/report":
            self.reports.append(query)
            return 204, b"", ""
        page = self.pages.get(path)
        if page is None:
            return 404, b"not found", "text/plain"
        return 200, page.encode(), "text/html; charset=utf-8"

    def last_report(self, key):
        for report in reversed(self.reports):
            if key in report:
                return report
        return None


class SessionBus:
    """A session bus of the test's own (dbus-run-session); `env` names it to a program."""

    def __enter__(self):
        self.process = subprocess.Popen(
            ["dbus-run-session", "--", "sh", "-c", 'echo "$$ $DBUS_SESSION_BUS_ADDRESS"; exec sleep 3600'],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        pid, address = self.process.stdout.readline().split(" ", 1)
        self.holder = int(pid)
        self.env = {"DBUS_SESSION_BUS_ADDRESS": address.strip()}
        return self

    def __exit__(self, *exc):
        os.kill(self.holder, signal.SIGTERM)  # the bus ends with the program it ran
        self.process.wait(timeout=10)
        self.process.stdout.close()


class NoSessionBus:
    """A session whose bus cannot be reached, as on a display's own (named for symmetry)."""

    def __enter__(self):
        self.env = {"DBUS_SESSION_BUS_ADDRESS": NO_BUS}
        return self

    def __exit__(self, *exc):
        pass


class Program:
    """The program under test, started on a display with a private HOME, or with the `home` of
    another Program (the same user starting it again)."""

    def __init__(self, display, executable, env=None, home=None):
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="varnek-e2e-home-")
        full_env = display.env()
        full_env["HOME"] = self.home
        full_env["XDG_DATA_HOME"] = os.path.join(self.home, ".local/share")
        full_env["XDG_CACHE_HOME"] = os.path.join(self.home, ".cache")
        full_env.update(env or {})
        self.display = display
        self.process = subprocess.Popen([executable], env=full_env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)

    def window(self, timeout=20.0):
        def find():
            result = self.display.run("xdotool", "search", "--onlyvisible", "--name", "Varnek", check=False)
            ids = result.stdout.split()
            return ids[0] if ids else None
        return wait_for(find, timeout, what="the program's window")

    def wait(self, timeout=20.0):
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()  # else reading its output below waits for ever
            raise
        finally:
            self.stdout, self.stderr = self._read_output()
            if self.own_home:
                shutil.rmtree(self.home, ignore_errors=True)
        return self.process.returncode

    def _read_output(self):
        """The program's output up to its end. Its engine's processes inherit the same pipes, so
        one of them left running would hold the end back for ever: after a bound, whatever still
        holds them is named on standard error and killed."""
        try:
            return self.process.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            pipes = {os.fstat(pipe.fileno()).st_ino for pipe in (self.process.stdout,
                                                                 self.process.stderr)}
            for pid, name in pipe_holders(pipes):
                print(f"killing {name} ({pid}), still holding the program's output",
                      file=sys.stderr, flush=True)
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            return self.process.communicate(timeout=15)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.wait()


def pipe_holders(inodes):
    """Every other process with one of the pipes `inodes` open, as (pid, name) pairs."""
    links = {f"pipe:[{inode}]" for inode in inodes}
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            fds = os.listdir(f"/proc/{entry}/fd")
            if any(os.readlink(f"/proc/{entry}/fd/{fd}") in links for fd in fds):
                with open(f"/proc/{entry}/comm") as comm:
                    found.append((int(entry), comm.read().strip()))
        except OSError:
            pass
    return found


def status_field(pid, name):
    """One field of /proc/<pid>/status as text (for VmRSS and VmHWM a size in KiB); None once the
    process is gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(name + ":"):
                    return line.split()[1]
    except OSError:
        pass
    return None


def status_kib(pid, name):
    return int(status_field(pid, name) or 0)


def children(pid):
    """Every process below `pid`, as (pid, name) pairs."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                with open(f"/proc/{entry}/comm") as comm:
                    found.append((int(entry), comm.read().strip()))
                found.extend(children(int(entry)))
        except OSError:
            pass
    return found


def send_close_request(display, window_id):
    """Asks the window to close as its close button does (WM_DELETE_WINDOW)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5), ("pad", ctypes.c_char * 96)]

    dpy = x11.XOpenDisplay(display.name.encode())
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = int(window_id)
    event.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    event.data[1] = 0  # CurrentTime
    x11.XSendEvent(dpy, int(window_id), 0, 0, ctypes.byref(event))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


def main(tests):
    """Runs each test function with the program path; prints a closing line for CI."""
    executable = sys.argv[1]
    # One test file at a time across shells: a file that holds two ports takes them in its own
    # order, so two files each waiting for the other's port would wait for ever.
    run_lock = open(os.path.join(tempfile.gettempdir(), "varnek-e2e-run.lock"), "w")
    fcntl.flock(run_lock, fcntl.LOCK_EX)
    passed = failed = 0
    for test in tests:
        started = time.monotonic()
        # A test that hangs says where before ctest's time-out ends the run without a word.
        faulthandler.dump_traceback_later(200)
        try:
            test(executable)
            passed += 1
            print(f"PASS {test.__name__} ({time.monotonic() - started:.1f} s)", flush=True)
        except Exception as error:  # a failed test reports and the run goes on
            failed += 1
            print(f"FAIL {test.__name__}: {error!r}", flush=True)
            traceback.print_exc()
        finally:
            faulthandler.cancel_dump_traceback_later()
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
