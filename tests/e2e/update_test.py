"""The self-update at start: the installed program asks a local HTTPS update service, installs the
newer bundle it is offered and relaunches into it; every failure leaves it running as it was."""

import base64
import ctypes
import hashlib
import io
import json
import os
import platform
import plistlib
import shlex
import shutil
import signal
import subprocess
import tarfile
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path

from harness import Display, NoSessionBus, Server, SessionBus, Site, hold_port, main, wait_for
from single_instance_test import Cover, focused_window

UPDATE_PORT = 47802  # the endpoint of the update contexts in tests/e2e/contexts.py
INSTALLED = "1.3.0"
NEXT = "1.4.0"
KEYS = Path(__file__).resolve().parents[1] / "fixtures" / "updater"
PLATFORM_KEY = f"linux-{platform.machine()}"
PAGE = "<!doctype html><title>Varnek</title><h1>Varnek update e2e</h1>"
# Reports each load event, also of a page the engine took from its cache.
REPORTING_PAGE = PAGE + ("<script>addEventListener('load', () => "
                         "fetch('/report?loaded=' + Date.now()))</script>")
# Start-up of a WebKit program on a busy 2-core machine.
START_TIMEOUT = 90.0
# A failed attempt leaves no trace to wait for: watch the program for this long instead.
QUIET_PERIOD = 4.0


def started_ms(pid):
    """When the process started, in milliseconds since the epoch (to the clock tick)."""
    with open(f"/proc/{pid}/stat") as stat:
        ticks = int(stat.read().rsplit(")", 1)[1].split()[19])
    age = time.clock_gettime(time.CLOCK_BOOTTIME) - ticks / os.sysconf("SC_CLK_TCK")
    return int((time.time() - age) * 1000)


def run(*args, **kwargs):
    return subprocess.run([str(arg) for arg in args], check=True, capture_output=True, **kwargs)


# Orphans (the relaunched program, once the one that started it has ended) become our children,
# so they can be reaped after the test ends them.
ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER


class Materials:
    """Built once per run: the stripped programs, a certificate, signed archives."""

    def __init__(self, installed_program, next_program):
        self.dir = Path(tempfile.mkdtemp(prefix="varnek-update-materials-"))
        self.installed_program = self.dir / "installed"
        self.next_program = self.dir / "next"
        run("strip", "-o", self.installed_program, installed_program)
        run("strip", "-o", self.next_program, next_program)
        self.archives = {}
        self.archives["next"] = bundle_archive("varnek", self.next_program)
        self.archives["renamed"] = bundle_archive("varnek-next", self.next_program)
        whole = self.archives["next"]
        self.archives["truncated"] = whole[: len(whole) // 2]
        self.archives["escaping"] = bundle_archive("varnek", self.next_program, escaping=True)
        # A "version" none of our code runs in: it ends with status 1 at once.
        broken = self.dir / "broken"
        broken.write_text("#!/bin/sh\nexit 1\n")
        broken.chmod(0o755)
        self.archives["broken"] = bundle_archive("varnek", broken, version=NEXT)
        # A signed archive of the installed version, served as the next one.
        self.archives["replayed"] = bundle_archive("varnek", self.installed_program)
        self.signatures = {name: self.sign(data, "test.key") for name, data in self.archives.items()}
        self.signatures["wrong key"] = self.sign(self.archives["next"], "other.key")

    def sign(self, data, key):
        with tempfile.TemporaryDirectory() as scratch:
            message = Path(scratch) / "archive.tar.gz"
            message.write_bytes(data)
            run("minisign", "-S", "-s", KEYS / key, "-m", message, "-x", message.with_suffix(".sig"),
                stdin=subprocess.DEVNULL)
            return base64.b64encode(message.with_suffix(".sig").read_bytes()).decode()

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def info_plist(executable_name, version=None):
    entries = {"CFBundleExecutable": executable_name, "CFBundleName": "Varnek"}
    if version:
        entries["CFBundleShortVersionString"] = version
    return plistlib.dumps(entries)


def bundle_archive(executable_name, program, escaping=False, version=None):
    """A gzip-compressed tar of Varnek.app with the program under the name its Info.plist gives;
    the bundle states its version there when given one, else through the program's record."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz", compresslevel=1) as tar:
        for directory in ("Varnek.app", "Varnek.app/Contents", "Varnek.app/Contents/MacOS"):
            entry = tarfile.TarInfo(directory)
            entry.type, entry.mode, entry.mtime = tarfile.DIRTYPE, 0o755, 1700000000
            tar.addfile(entry)
        plist = info_plist(executable_name, version)
        entry = tarfile.TarInfo("Varnek.app/Contents/Info.plist")
        entry.size, entry.mode, entry.mtime = len(plist), 0o644, 1700000000
        tar.addfile(entry, io.BytesIO(plist))
        if escaping:
            # Between good entries, so that the refusal comes with half a bundle already unpacked.
            entry = tarfile.TarInfo("Varnek.app/../escaped")
            entry.size, entry.mode = 7, 0o644
            tar.addfile(entry, io.BytesIO(b"escaped"))
        tar.add(program, arcname=f"Varnek.app/Contents/MacOS/{executable_name}")
    return out.getvalue()


class UpdateService(Server):
    """The HTTPS update endpoint. `answers` maps the version a check carries to (status, manifest);
    archives are served under /download/<name>. Checks and finished downloads are recorded."""

    def __init__(self, materials, answers):
        self.materials = materials
        self.answers = answers
        self.checks = []  # (version, headers, [target, arch])
        super().__init__(self._answer, UPDATE_PORT, tls=True)

    def _answer(self, path, query, headers):
        parts = path.strip("/").split("/")
        if parts[0] == "update" and len(parts) == 4:
            version = urllib.parse.unquote(parts[3])
            self.checks.append((version, headers, parts[1:3]))
            status, manifest = self.answers.get(version, (204, None))
            body = json.dumps(manifest).encode() if manifest is not None else b""
            return status, body, "application/json"
        if parts[0] == "download" and len(parts) == 2 and parts[1] in self.materials.archives:
            return 200, self.materials.archives[parts[1]], "application/octet-stream"
        return 404, b"", "text/plain"

    @property
    def downloads(self):
        """Names of the archives whose body was sent whole."""
        return [path.split("/")[-1] for path in self.sent if path.startswith("/download/")]

    def versions(self):
        return [version for version, _, _ in self.checks]


class GatedUpdateService(UpdateService):
    """Holds every archive until `ready()`: the installed version's page has done its part
    before the update can replace it."""

    def __init__(self, materials, answers, ready):
        self.ready = ready
        super().__init__(materials, answers)

    def _answer(self, path, query, headers):
        if path.startswith("/download/"):
            wait_for(self.ready, timeout=START_TIMEOUT, what="the installed version's page")
        return super()._answer(path, query, headers)


def manifest(version, archive, signature):
    return {"version": f"v{version}", "notes": "e2e", "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {PLATFORM_KEY: {
                "url": f"https://127.0.0.1:{UPDATE_PORT}/download/{archive}",
                "signature": signature}}}


class Installation:
    """A temporary Varnek.app/Contents/MacOS layout holding the installed program, and the
    program started from it with a private home and temporary directory."""

    def __init__(self, materials, folder_name="apps"):
        self.root = Path(tempfile.mkdtemp(prefix="varnek-update-", dir="/tmp"))
        self.folder = self.root / folder_name
        self.location = self.folder / "Varnek.app"
        macos = self.location / "Contents" / "MacOS"
        macos.mkdir(parents=True)
        shutil.copy2(materials.installed_program, macos / "varnek")
        (self.location / "Contents" / "Info.plist").write_bytes(info_plist("varnek"))
        self.tmp = self.root / "tmp"
        self.home = self.root / "home"
        self.bin = self.root / "bin"
        for directory in (self.tmp, self.home, self.bin):
            directory.mkdir()
        self.log = self.root / "program.log"
        self.first = None

    def start(self, display, extra_env=None, args=()):
        self.first = self.launch(display, extra_env, args)
        return self.first

    def launch(self, display, extra_env=None, args=()):
        """The installed program started once more by the same user, on the same display."""
        env = display.env()
        env.update(HOME=str(self.home), TMPDIR=str(self.tmp),
                   XDG_DATA_HOME=str(self.home / "data"), XDG_CACHE_HOME=str(self.home / "cache"),
                   PATH=f"{self.bin}:{os.environ.get('PATH', '/usr/bin:/bin')}")
        env.update(extra_env or {})
        with open(self.log, "ab") as log:
            return subprocess.Popen([str(self.location / "Contents/MacOS/varnek"), *args], env=env,
                                    stdout=log, stderr=log, cwd=self.root)

    def processes(self):
        """Every running process whose executable lies under the test's root."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                executable = os.readlink(f"/proc/{entry}/exe")
            except OSError:
                continue
            if executable.startswith(str(self.root) + "/"):
                found.append((int(entry), executable))
        return found

    def relaunched(self):
        return [(pid, exe) for pid, exe in self.processes() if pid != self.first.pid]

    def snapshot(self):
        """The installed bundle's files and their contents' digests."""
        files = {}
        for path in sorted(self.location.rglob("*")):
            if path.is_file():
                files[str(path.relative_to(self.location))] = hashlib.sha256(path.read_bytes()).hexdigest()
        return files

    def stays_running(self, seconds=QUIET_PERIOD):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.first.poll() is not None:
                return False
            time.sleep(0.1)
        return True

    def leftovers(self):
        """What the installer left in the temporary directory (the program's other files aside)."""
        return sorted(path.name for path in self.tmp.iterdir()
                      if path.name.startswith("ombrel_") or path.name == "escaped")

    def log_text(self):
        return self.log.read_text(errors="replace")[-3000:] if self.log.exists() else ""

    def close(self):
        for pid, _ in self.processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.first and self.first.poll() is None:
            self.first.kill()
        if self.first:
            self.first.wait(timeout=30)
        # Reap the relaunched programs that were handed to us.
        while True:
            try:
                if os.waitpid(-1, os.WNOHANG) == (0, 0):
                    break
            except ChildProcessError:
                break
        subprocess.run(["chattr", "-i", str(self.folder)], capture_output=True)
        shutil.rmtree(self.root, ignore_errors=True)


class DataFolderHolders:
    """Samples, every 20 ms while it runs, which of the engine's network processes hold a file in
    the test's home (the website data lives there) open; `most` is the largest number of them seen
    at once."""

    def __init__(self, installation):
        self.home = str(installation.home) + "/"
        self.most = 0
        self.seen = set()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._sample, daemon=True)

    def holders(self):
        found = set()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if not os.readlink(f"/proc/{entry}/exe").endswith("/WebKitNetworkProcess"):
                    continue
                for fd in os.listdir(f"/proc/{entry}/fd"):
                    if os.readlink(f"/proc/{entry}/fd/{fd}").startswith(self.home):
                        found.add(int(entry))
                        break
            except OSError:
                continue
        return found

    def _sample(self):
        while not self._stop.is_set():
            holders = self.holders()
            self.seen |= holders
            self.most = max(self.most, len(holders))
            time.sleep(0.02)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


def end_process(pid):
    """Ends a program the test adopted (a relaunch) and reaps it."""
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass


def expect(installation, predicate, timeout, what):
    try:
        return wait_for(predicate, timeout, what=what)
    except AssertionError as error:
        raise AssertionError(f"{error}; program log: {installation.log_text()}") from None


def archive_digests(data):
    """The files of a bundle archive as `Installation.snapshot` sees them once installed."""
    files = {}
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as tar:
        for entry in tar.getmembers():
            if entry.isfile():
                relative = entry.name.split("/", 1)[1]
                files[relative] = hashlib.sha256(tar.extractfile(entry).read()).hexdigest()
    return files


FAKE_PKEXEC = """#!/bin/sh
# Records how it was asked; when told to grant, lifts the lock the test put on the install
# location (the right the program lacked) and runs the command.
printf '%s\\0' "$@" > "$VARNEK_PKEXEC_RECORD"
[ "$VARNEK_PKEXEC_ANSWER" = grant ] || exit 126
chattr -i "$VARNEK_PKEXEC_UNLOCK" || exit 127
exec "$@"
"""


def lock_install_folder(installation, answer):
    """Makes the folder holding the bundle immutable, which refuses the swap even to root, and
    puts a recording pkexec first on PATH. The environment for the program."""
    record = installation.root / "pkexec.record"
    fake = installation.bin / "pkexec"
    fake.write_text(FAKE_PKEXEC)
    fake.chmod(0o755)
    locked = subprocess.run(["chattr", "+i", str(installation.folder)], capture_output=True, text=True)
    assert locked.returncode == 0, f"cannot lock the install folder: {locked.stderr}"
    return {"VARNEK_PKEXEC_RECORD": str(record), "VARNEK_PKEXEC_ANSWER": answer,
            "VARNEK_PKEXEC_UNLOCK": str(installation.folder)}


def check_pkexec_record(installation):
    record = installation.root / "pkexec.record"
    assert record.exists(), "the elevated move did not run"
    argv = record.read_bytes().decode().split("\0")[:-1]
    assert argv[:2] == ["/bin/sh", "-c"] and len(argv) == 3, argv
    words = shlex.split(argv[2])
    location = str(installation.location)
    # Copied as root beside the install location, made root's, then moved in.
    assert words[:2] == ["t=$(mktemp", "-d"], words
    assert words[2] == str(installation.folder / ".Varnek.app.elevated.XXXXXX)"), words
    assert words[3:8] == ["&&", "cp", "-R", "-P", "-p"], words
    assert words[8].startswith(str(installation.tmp / "ombrel_updated_app")), words
    assert [word.rstrip(";") for word in words].count(location) == 2, words
    assert "chown" in words and "chmod" in words, words


# The relaunched program gets the arguments the first one was started with.
ARGUMENTS = ["--from-e2e", "two words"]

# Folder names that a shell would read as several words, a quote or a command substitution.
AWKWARD_FOLDER = "it's \"apps\" $(touch pwned) `id`"

# name, archive, executable the relaunch must start, pkexec answer (None: a writable location)
UPDATES = [
    ("new_version_relaunches", "next", "varnek", None),
    ("bundle_naming_another_executable_starts_that_one", "renamed", "varnek-next", None),
    ("unwritable_location_goes_through_pkexec", "next", "varnek", "grant"),
]

# name, service up, the installed version's answer (a function of the materials), whether the
# archive is downloaded, pkexec answer
KEPT = [
    ("no_content_keeps_running", True, lambda m: (204, None), False, None),
    ("unreachable_endpoint_keeps_running", False, None, False, None),
    ("older_version_is_not_downloaded",
     True, lambda m: (200, manifest("1.2.9", "next", m.signatures["next"])), False, None),
    ("same_version_is_not_downloaded",
     True, lambda m: (200, manifest(INSTALLED, "next", m.signatures["next"])), False, None),
    ("bad_signature_installs_nothing",
     True, lambda m: (200, manifest(NEXT, "next", m.signatures["wrong key"])), True, None),
    ("truncated_archive_leaves_the_bundle",
     True, lambda m: (200, manifest(NEXT, "truncated", m.signatures["truncated"])), True, None),
    # Signed once as the installed version, served as the next one: its bundle says otherwise.
    ("older_archive_served_as_newer_is_refused",
     True, lambda m: (200, manifest(NEXT, "replayed", m.signatures["replayed"])), True, None),
    ("escaping_entry_is_refused",
     True, lambda m: (200, manifest(NEXT, "escaping", m.signatures["escaping"])), True, None),
    ("refused_administrator_rights_keep_the_old_bundle",
     True, lambda m: (200, manifest(NEXT, "next", m.signatures["next"])), True, "refuse"),
]

MATERIALS = []


def materials(installed_program):
    if not MATERIALS:
        MATERIALS.append(Materials(installed_program, os.environ["VARNEK_UPDATE_NEXT"]))
    return MATERIALS[0]


def update_case(name, archive, executable_name, pkexec_answer):
    def test(installed_program):
        stuff = materials(installed_program)
        answers = {INSTALLED: (200, manifest(NEXT, archive, stuff.signatures[archive])),
                   NEXT: (204, None)}
        installation = Installation(stuff, AWKWARD_FOLDER if pkexec_answer else "apps")
        try:
            env = lock_install_folder(installation, pkexec_answer) if pkexec_answer else {}
            with Display() as display, Site({"/home": PAGE}), UpdateService(stuff, answers) as service, \
                    DataFolderHolders(installation) as holders:
                first = installation.start(display, env, ARGUMENTS)
                expect(installation, lambda: NEXT in service.versions(), START_TIMEOUT * 2,
                       "a check from the relaunched program")
                assert first.wait(timeout=30) == 0, "the updated program did not end with status 0"
                # The old program's network process had ended before the new one's started.
                assert holders.most == 1, (holders.most, holders.seen)
                relaunched = installation.relaunched()
                assert len(relaunched) == 1, relaunched
                pid, executable = relaunched[0]
                assert executable == str(installation.location / "Contents/MacOS" / executable_name), executable
                cmdline = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[1:-1]
                assert [arg.decode() for arg in cmdline] == ARGUMENTS, cmdline
                # Told there is nothing newer, the new version keeps running and asks no more.
                time.sleep(QUIET_PERIOD)
                assert os.path.exists(f"/proc/{pid}/exe"), "the relaunched program ended"
                assert service.versions() == [INSTALLED, NEXT], service.versions()
                assert service.downloads == [archive], service.downloads
                assert installation.snapshot() == archive_digests(stuff.archives[archive])
                assert installation.leftovers() == [], installation.leftovers()
                # The previous generation goes once the new version's page has loaded.
                assert sorted(p.name for p in installation.folder.iterdir()) == ["Varnek.app"]
                if pkexec_answer:
                    check_pkexec_record(installation)
                assert not (installation.root / "pwned").exists()
        finally:
            installation.close()
    test.__name__ = f"test_{name}"
    return test


def relaunch_race_case(name, session_kind):
    """The replaced program is still there, and still was the one program of the session, while
    the new version starts: the new one must not hand itself to it."""
    def test(installed_program):
        stuff = materials(installed_program)
        answers = {INSTALLED: (200, manifest(NEXT, "next", stuff.signatures["next"])), NEXT: (204, None)}
        installation = Installation(stuff)
        gate = installation.root / "exit-gate"
        try:
            with Display() as display, session_kind() as session, Site({"/home": PAGE}), \
                    UpdateService(stuff, answers) as service:
                env = dict(session.env, LD_PRELOAD=os.environ["VARNEK_E2E_EXIT_GATE_LIB"],
                           VARNEK_E2E_EXIT_GATE=str(gate))
                first = installation.start(display, env)
                expect(installation, installation.relaunched, START_TIMEOUT * 2, "the relaunch")
                # A new version that handed itself over has ended already.
                expect(installation, lambda: NEXT in service.versions() or not installation.relaunched(),
                       START_TIMEOUT, "the new version's check")
                assert first.poll() is None, "the old program did not wait at its exit"
                assert NEXT in service.versions(), "the new version ended instead of running"
                gate.touch()
                assert first.wait(timeout=30) == 0, "the old program did not end with status 0"
                time.sleep(QUIET_PERIOD)  # the one left keeps running
                relaunched = installation.relaunched()
                assert len(relaunched) == 1, relaunched
                assert relaunched[0][1] == str(installation.location / "Contents/MacOS/varnek"), relaunched
                assert service.versions() == [INSTALLED, NEXT], service.versions()
        finally:
            gate.touch()
            installation.close()
    test.__name__ = f"test_{name}"
    return test


class VersionedSite(Site):
    """Serves /home afresh on each load, never from the engine's cache, numbered by the load, so
    that a report names the program whose page sent it (the first program's page is load 1). A
    later load's page waits in its head for `release`, so that its DOMContentLoaded, and with it
    the update's watch, waits too."""

    def __init__(self):
        self.serial = 0
        self.release = threading.Event()
        super().__init__({})

    def _answer(self, path, query, headers):
        if path == "/home":
            self.requests.append((path, headers))
            self.serial += 1
            page = PAGE + (f"<script>const load = {self.serial};"
                           "fetch('/report?started=' + load);"
                           "addEventListener('focus', () => fetch('/report?focus=' + load));</script>"
                           f"<script src='/hold.js?load={self.serial}'></script>")
            return 200, page.encode(), "text/html; charset=utf-8", {"Cache-Control": "no-store"}
        if path == "/hold.js":
            self.requests.append((path, headers))
            if query.get("load") != "1":
                self.release.wait(timeout=60)
            return 200, b"", "text/javascript", {"Cache-Control": "no-store"}
        return super()._answer(path, query, headers)

    def reported(self, key, load, since=0):
        return {key: str(load)} in self.reports[since:]


def engine_descendants(pid):
    """The web processes started for `pid`, beneath it (the sandbox stands in between)."""
    parents = {}
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError):
            continue
    found = []
    for child in parents:
        ancestor = parents.get(child)
        while ancestor and ancestor != pid:
            ancestor = parents.get(ancestor)
        try:
            if ancestor == pid and os.readlink(f"/proc/{child}/exe").endswith("/WebKitWebProcess"):
                found.append(child)
        except OSError:
            continue
    return found


def is_the_watch(pid):
    """The installing program re-executed in its watch mode, which keeps only the program name."""
    try:
        return len(Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[:-1]) == 1
    except OSError:
        return False


def launch_reaches_new_version_case(name, session_kind):
    """Launches during the update's watch: one before the new version has started (the old
    program has given the bus name up by then) and one while the new version's first page is
    still loading. Neither becomes a program of its own; the second brings the new version's
    window forward."""
    def test(installed_program):
        stuff = materials(installed_program)
        answers = {INSTALLED: (200, manifest(NEXT, "next", stuff.signatures["next"])), NEXT: (204, None)}
        installation = Installation(stuff)
        stopped = []

        def old_page_started():
            if not site.reported("started", 1):
                return False
            # The old page's process, stopped, holds the watch in its wait for the engine to end
            # (10 s): the moment in which no program of this session holds the bus name.
            stopped.extend(engine_descendants(installation.first.pid))
            for pid in stopped:
                os.kill(pid, signal.SIGSTOP)
            return True

        site = VersionedSite()
        cover = None
        try:
            with Display() as display, session_kind() as session, site, \
                    GatedUpdateService(stuff, answers, old_page_started):
                first = installation.start(display, session.env, ARGUMENTS)
                expect(installation, lambda: stopped, START_TIMEOUT, "the old page")
                expect(installation, lambda: is_the_watch(first.pid), START_TIMEOUT, "the watch")
                early = installation.launch(display, session.env)
                assert early.wait(timeout=30) == 0, f"the early launch; log: {installation.log_text()}"
                assert installation.relaunched() == [], "the early launch ran as a program of its own"

                expect(installation, lambda: site.reported("started", 2), START_TIMEOUT * 2,
                       "the new version's page")
                relaunched = installation.relaunched()
                assert len(relaunched) == 1, relaunched
                new_pid = relaunched[0][0]
                assert is_the_watch(first.pid), "the watch ended before the new version's page loaded"
                since = len(site.reports)
                if not display.wayland:  # there nothing has the keyboard focus
                    window = wait_for(lambda: display.run(
                        "xdotool", "search", "--onlyvisible", "--pid", str(new_pid), check=False
                    ).stdout.split(), what="the new version's window")[0]
                    cover = Cover(display)
                    since = len(site.reports)
                late = installation.launch(display, session.env)
                assert late.wait(timeout=30) == 0, f"the late launch; log: {installation.log_text()}"
                if cover:
                    wait_for(lambda: focused_window(display) == window, 10,
                             what="the focus on the new version's window")
                    wait_for(lambda: site.reported("focus", 2, since), 10,
                             what="the new version's page to have the focus")
                    assert not site.reported("focus", 1, since), site.reports
                assert installation.relaunched() == relaunched, installation.relaunched()

                site.release.set()
                expect(installation, lambda: not is_the_watch(first.pid), START_TIMEOUT, "the watch's end")
                assert first.wait(timeout=30) == 0, "the watch did not end with status 0"
                assert os.path.exists(f"/proc/{new_pid}/exe"), "the new version ended"
                folder = sorted(p.name for p in installation.folder.iterdir())
                assert folder == ["Varnek.app"], (folder, installation.log_text())
                assert "rolled back" not in installation.log_text(), installation.log_text()
                assert [path for path, _ in site.requests].count("/home") == 2, site.requests
        finally:
            site.release.set()
            if cover:
                cover.close()
            for pid in stopped:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            installation.close()
    test.__name__ = f"test_{name}"
    return test


def test_failed_first_start_rolls_back(installed_program):
    """The new version ends with status 1 before any of our code runs: the installing program puts
    the previous bundle back and starts it, and that one does not install the same version again."""
    stuff = materials(installed_program)
    answers = {INSTALLED: (200, manifest(NEXT, "broken", stuff.signatures["broken"]))}
    installation = Installation(stuff)
    before = installation.snapshot()
    try:
        with Display() as display, Site({"/home": REPORTING_PAGE}) as site, \
                UpdateService(stuff, answers) as service:
            first = installation.start(display, {}, ARGUMENTS)
            expect(installation, lambda: len(service.checks) >= 2, START_TIMEOUT * 2,
                   "a check from the version put back")
            assert first.wait(timeout=30) == 0, "the installing program did not end with status 0"
            relaunched = installation.relaunched()
            assert len(relaunched) == 1, relaunched
            pid, executable = relaunched[0]
            # The first program's page may or may not have loaded before it installed: only a
            # load after the version put back started is that version's.
            started = started_ms(pid)
            expect(installation, lambda: any(int(report["loaded"]) >= started
                                             for report in site.reports), START_TIMEOUT,
                   "the page of the version put back")
            assert executable == str(installation.location / "Contents/MacOS/varnek"), executable
            cmdline = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[1:-1]
            assert [arg.decode() for arg in cmdline] == ARGUMENTS, cmdline
            time.sleep(QUIET_PERIOD)
            assert os.path.exists(f"/proc/{pid}/exe"), "the version put back ended"
            assert service.versions() == [INSTALLED, INSTALLED], service.versions()
            assert service.downloads == ["broken"], service.downloads
            assert installation.snapshot() == before, "the previous bundle is not back"
            record = installation.folder / ".Varnek.app.rolled-back"
            assert record.read_text() == f"{NEXT}\n", record.read_text()
            assert sorted(p.name for p in installation.folder.iterdir()) == \
                sorted(["Varnek.app", ".Varnek.app.rolled-back"])
            log = installation.log_text()
            assert (f"update: version {NEXT} ended with status 1 before its page loaded; "
                    f"rolled back to version {INSTALLED}") in log, log
            assert f"update: version {NEXT} was rolled back here and is not installed again" in log, log
    finally:
        installation.close()


def test_unreachable_service_rolls_back_without_a_record(installed_program):
    """The service cannot be reached when the new version starts: it shows the page for the
    network being away, is rolled back at the bound but not remembered, and the version put back
    leaves it for its run; the next start, with the service there, installs it for good."""
    stuff = materials(installed_program)
    answers = {INSTALLED: (200, manifest(NEXT, "next", stuff.signatures["next"])), NEXT: (204, None)}
    installation = Installation(stuff)
    before = installation.snapshot()
    not_remembered = (f"update: version {NEXT} could not reach the service within 30000 ms; "
                      f"rolled back to version {INSTALLED}, not remembered as a failure")
    try:
        with Display() as display, UpdateService(stuff, answers) as service:
            # Nothing listens on the service's port: every load is refused.
            with hold_port(), DataFolderHolders(installation) as holders:
                first = installation.start(display, {}, ARGUMENTS)
                expect(installation, lambda: not_remembered in installation.log_text(),
                       START_TIMEOUT * 2 + 30, "the rollback")
                assert first.wait(timeout=30) == 0, "the watch did not end with status 0"
                expect(installation, lambda: service.versions().count(INSTALLED) == 2,
                       START_TIMEOUT, "a check from the version put back")
                expect(installation, lambda: "it is installed again on the next start"
                       in installation.log_text(), 30, "the version put back leaving 1.4.0 alone")
                assert holders.most == 1, holders.seen
            relaunched = installation.relaunched()
            assert len(relaunched) == 1, relaunched
            assert installation.snapshot() == before, "the previous bundle is not back"
            assert sorted(p.name for p in installation.folder.iterdir()) == ["Varnek.app"], \
                "a rollback for the network is not remembered"
            assert service.downloads == ["next"], service.downloads
            end_process(relaunched[0][0])

            # The next start, with the service answering, installs the same version again.
            with Site({"/home": PAGE}):
                installation.start(display, {}, ARGUMENTS)
                expect(installation, lambda: installation.snapshot() ==
                       archive_digests(stuff.archives["next"]), START_TIMEOUT * 2, "the install")
                assert installation.first.wait(timeout=60) == 0, "the watch did not end with 0"
                expect(installation, lambda: sorted(p.name for p in installation.folder.iterdir())
                       == ["Varnek.app"], 30, "the previous copy to go")
                assert service.downloads == ["next", "next"], service.downloads
                assert len(installation.relaunched()) == 1, installation.relaunched()
    finally:
        installation.close()


# Sets a lasting cookie and reports, with the time, what the page's requests carry.
COOKIE_PAGE = PAGE + ("<script>fetch('/report?at=' + Date.now());"
                      "document.cookie = 'keep=1; max-age=86400; samesite=lax';</script>")


def test_the_services_cookie_survives_the_update_relaunch(installed_program):
    """The new version's requests to the service carry the cookie the old version was given."""
    stuff = materials(installed_program)
    answers = {INSTALLED: (200, manifest(NEXT, "next", stuff.signatures["next"])), NEXT: (204, None)}
    installation = Installation(stuff)
    try:
        # The installed version's page is given its cookie before the update replaces it.
        with Display() as display, Site({"/home": COOKIE_PAGE}) as site, \
                GatedUpdateService(stuff, answers, lambda: site.reports) as service:
            first = installation.start(display)
            expect(installation, lambda: NEXT in service.versions(), START_TIMEOUT * 2,
                   "a check from the relaunched program")
            assert first.wait(timeout=60) == 0, "the watch did not end with status 0"
            pid, _ = installation.relaunched()[0]
            started = started_ms(pid)

            expect(installation, lambda: any(int(report["at"]) >= started for report in site.reports),
                   START_TIMEOUT, "the new version's page")
            # The reports and the requests to /report come in the same order.
            carried = [headers.get("Cookie", "") for path, headers in site.requests
                       if path == "/report"]
            new_ones = [cookie for cookie, report in zip(carried, site.reports)
                        if int(report["at"]) >= started]
            assert new_ones and all("keep=1" in cookie for cookie in new_ones), (carried, site.reports)
    finally:
        installation.close()


# Held past the bound on a new version's first start (30 s in the update contexts).
IMAGE_HOLD = 45.0


class SlowImageSite(Site):
    """The service's page with one image that takes IMAGE_HOLD seconds, so that the page's load
    event comes long after its document was parsed."""

    def __init__(self):
        self.release = threading.Event()
        super().__init__({"/home": PAGE + '<img src="/slow.png" alt="">'})

    def _answer(self, path, query, headers):
        if path == "/slow.png":
            self.requests.append((path, headers))
            self.release.wait(IMAGE_HOLD)
            return 200, b"", "image/png"
        return super()._answer(path, query, headers)

    def __exit__(self, *exc):
        self.release.set()
        super().__exit__(*exc)


def test_slow_image_does_not_hold_the_start_back(installed_program):
    """The new version's page is usable while one image takes longer than the bound: it is kept,
    not killed, and its previous copy goes."""
    stuff = materials(installed_program)
    answers = {INSTALLED: (200, manifest(NEXT, "next", stuff.signatures["next"])), NEXT: (204, None)}
    installation = Installation(stuff)
    try:
        with Display() as display, SlowImageSite() as site, UpdateService(stuff, answers) as service:
            first = installation.start(display, {}, ARGUMENTS)
            expect(installation, lambda: NEXT in service.versions(), START_TIMEOUT * 2,
                   "a check from the relaunched program")
            assert first.wait(timeout=60) == 0, "the watch did not end with status 0"
            pid, _ = installation.relaunched()[0]
            # Past the bound, with the image still held.
            expect(installation, lambda: time.time() * 1000 - started_ms(pid) > 35000, 40,
                   "the bound to pass")
            assert sum(1 for path, _ in site.requests if path == "/slow.png") >= 1
            assert os.path.exists(f"/proc/{pid}/exe"), "the new version was ended"
            assert sorted(p.name for p in installation.folder.iterdir()) == ["Varnek.app"]
            assert installation.snapshot() == archive_digests(stuff.archives["next"])
            assert "rolled back" not in installation.log_text(), installation.log_text()
    finally:
        installation.close()


def kept_case(name, service_up, answer, downloads, pkexec_answer):
    def test(installed_program):
        stuff = materials(installed_program)
        installation = Installation(stuff, AWKWARD_FOLDER if pkexec_answer else "apps")
        before = installation.snapshot()
        try:
            env = lock_install_folder(installation, pkexec_answer) if pkexec_answer else {}
            answers = {INSTALLED: answer(stuff)} if answer else {}
            with Display() as display, Site({"/home": PAGE}) as site:
                service = UpdateService(stuff, answers) if service_up else None
                if service:
                    service.__enter__()
                try:
                    installation.start(display, env)
                    expect(installation, lambda: site.requests, START_TIMEOUT, "the start page")
                    if service:
                        expect(installation, lambda: service.checks, START_TIMEOUT, "the update check")
                        version, headers, names = service.checks[0]
                        assert (version, names) == (INSTALLED, ["linux", platform.machine()]), service.checks
                        assert headers.get("User-Agent") == "ombrel-plugin-updater/2.10.1", headers
                    if downloads:
                        expect(installation, lambda: service.downloads, START_TIMEOUT, "the download")
                    assert installation.stays_running(), f"the program ended; log: {installation.log_text()}"
                    # An unpacking that failed removes its staging directory.
                    expect(installation, lambda: not installation.leftovers(), 60,
                           "the installer's temporary directories to go")
                    assert installation.first.poll() is None, "the program ended"
                    assert installation.relaunched() == [], installation.relaunched()
                    if service:
                        assert service.versions() == [INSTALLED], service.versions()
                        assert len(service.downloads) == (1 if downloads else 0), service.downloads
                finally:
                    if service:
                        service.__exit__(None, None, None)
            if pkexec_answer:
                check_pkexec_record(installation)
            subprocess.run(["chattr", "-i", str(installation.folder)], capture_output=True)
            assert installation.snapshot() == before, "the installed bundle changed"
            assert sorted(p.name for p in installation.folder.iterdir()) == ["Varnek.app"]
            expected = ["bin", "home", "program.log", "tmp", installation.folder.name]
            expected += ["pkexec.record"] if pkexec_answer else []
            assert sorted(p.name for p in installation.root.iterdir()) == sorted(expected)
        finally:
            installation.close()
    test.__name__ = f"test_{name}"
    return test


if __name__ == "__main__":
    tests = [update_case(*row) for row in UPDATES] + [kept_case(*row) for row in KEPT]
    tests += [test_failed_first_start_rolls_back, test_unreachable_service_rolls_back_without_a_record,
              test_slow_image_does_not_hold_the_start_back,
              test_the_services_cookie_survives_the_update_relaunch]
    tests += [relaunch_race_case("relaunch_with_a_session_bus_leaves_one_program", SessionBus),
              relaunch_race_case("relaunch_without_a_session_bus_leaves_one_program", NoSessionBus)]
    tests += [launch_reaches_new_version_case("launch_during_the_watch_with_a_session_bus", SessionBus),
              launch_reaches_new_version_case("launch_during_the_watch_without_a_session_bus",
                                              NoSessionBus)]
    try:
        main(tests)
    finally:
        for stuff in MATERIALS:
            stuff.close()
