"""The self-update of the installed package: the program, unpacked from its .deb, is offered the
next version's signed .deb, hands exactly that file to the package installer through pkexec and
relaunches; a refusal or a wrong signature leaves it running as it was."""

import base64
import hashlib
import json
import os
import platform
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from harness import Display, Site, main
from update_test import (ARGUMENTS, INSTALLED, KEYS, NEXT, PAGE, QUIET_PERIOD, START_TIMEOUT,
                         UPDATE_PORT, Installation, UpdateService, expect)

ROOT = Path(__file__).resolve().parents[2]
KIND = f"{platform.machine()}-deb"  # the endpoint carries {{arch}}-{{bundle_type}}

# Records its arguments and the file it was given; when told to grant, installs the package
# the way the package manager leaves it (the new executable renamed over the old one).
FAKE_PKEXEC = """#!/bin/sh
for package; do :; done
cp "$package" "$VARNEK_PKEXEC_RECORD.deb"
printf '%s\\0' "$@" > "$VARNEK_PKEXEC_RECORD"
[ "$VARNEK_PKEXEC_ANSWER" = grant ] || exit 126
stage=$(mktemp -d) && dpkg-deb -x "$package" "$stage" &&
  mv -f "$stage/usr/bin/varnek" "$VARNEK_DEB_ROOT/usr/bin/varnek" && rm -rf "$stage"
"""


def run(*args, **kwargs):
    return subprocess.run([str(arg) for arg in args], check=True, capture_output=True,
                          stdin=subprocess.DEVNULL, **kwargs)


class Packages:
    """The installed and the next version as .deb files, the next one signed by tools/release
    with the update key and by minisign with another key."""

    def __init__(self, installed_program, next_program):
        self.dir = Path(tempfile.mkdtemp(prefix="varnek-deb-update-"))
        paths = {}
        for name, program, context in (("installed", installed_program, "deb_update.json"),
                                       ("deb", next_program, "deb_update_next.json")):
            out = self.dir / name
            paths[name] = Path(run(ROOT / "packaging/deb/assemble", program,
                                   Path(os.environ["VARNEK_E2E_CONTEXTS"]) / context,
                                   os.environ["VARNEK_ICONS"], out, text=True).stdout.strip())
        self.installed = paths["installed"]
        self.archives = {"deb": paths["deb"].read_bytes()}
        url = f"https://127.0.0.1:{UPDATE_PORT}/download/deb"
        entry = json.loads(run(ROOT / "tools/release", paths["deb"], KEYS / "test.key", url,
                               text=True).stdout)
        assert entry["url"] == url, entry
        self.signatures = {"good": entry["signature"]}
        run("minisign", "-S", "-s", KEYS / "other.key", "-m", paths["deb"], "-x", self.dir / "other.sig")
        self.signatures["wrong key"] = base64.b64encode((self.dir / "other.sig").read_bytes()).decode()
        # The next version as a package whose program ends with status 1 at once.
        tree = self.dir / "broken-tree"
        run("dpkg-deb", "-R", self.installed, tree)
        (tree / "usr/bin/varnek").write_text("#!/bin/sh\nexit 1\n")
        control = tree / "DEBIAN/control"
        control.write_text(control.read_text().replace(f"Version: {INSTALLED}", f"Version: {NEXT}"))
        (tree / "DEBIAN/md5sums").unlink(missing_ok=True)
        run("dpkg-deb", "--build", "--root-owner-group", tree, self.dir / "broken.deb")
        self.archives["broken"] = (self.dir / "broken.deb").read_bytes()
        run("minisign", "-S", "-s", KEYS / "test.key", "-m", self.dir / "broken.deb",
            "-x", self.dir / "broken.sig")
        self.signatures["broken"] = base64.b64encode((self.dir / "broken.sig").read_bytes()).decode()

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def manifest(signature, archive="deb"):
    """The deb entry, and a decoy under the key without the installer kind."""
    download = f"https://127.0.0.1:{UPDATE_PORT}/download"
    return {"version": NEXT, "platforms": {
        f"linux-{KIND}": {"url": f"{download}/{archive}", "signature": signature},
        f"linux-{platform.machine()}": {"url": f"{download}/bundle", "signature": signature}}}


class DebInstallation(Installation):
    """The installed package's files under the test root, started from usr/bin/varnek."""

    def __init__(self, packages):
        self.root = Path(tempfile.mkdtemp(prefix="varnek-deb-update-", dir="/tmp"))
        self.folder = self.location = self.root / "installed"
        run("dpkg-deb", "-x", packages.installed, self.folder)
        self.executable = self.folder / "usr/bin/varnek"
        self.tmp, self.home, self.bin = self.root / "tmp", self.root / "home", self.root / "bin"
        for directory in (self.tmp, self.home, self.bin):
            directory.mkdir()
        self.log = self.root / "program.log"
        self.first = None

    def start(self, display, extra_env=None, args=()):
        env = display.env()
        env.update(HOME=str(self.home), TMPDIR=str(self.tmp),
                   XDG_DATA_HOME=str(self.home / "data"), XDG_CACHE_HOME=str(self.home / "cache"),
                   PATH=f"{self.bin}:{os.environ.get('PATH', '/usr/bin:/bin')}")
        env.update(extra_env or {})
        with open(self.log, "ab") as log:
            self.first = subprocess.Popen([str(self.executable), *args], env=env, stdout=log,
                                          stderr=log, cwd=self.root)
        return self.first

    def pkexec(self, answer):
        fake = self.bin / "pkexec"
        fake.write_text(FAKE_PKEXEC)
        fake.chmod(0o755)
        return {"VARNEK_PKEXEC_RECORD": str(self.root / "pkexec.record"),
                "VARNEK_PKEXEC_ANSWER": answer, "VARNEK_DEB_ROOT": str(self.folder)}

    def pkexec_call(self):
        record = self.root / "pkexec.record"
        if not record.exists():
            return None
        return record.read_bytes().decode().split("\0")[:-1], (self.root / "pkexec.record.deb").read_bytes()

    def digest(self):
        return hashlib.sha256(self.executable.read_bytes()).hexdigest()


PACKAGES = []


def packages(installed_program):
    if not PACKAGES:
        PACKAGES.append(Packages(installed_program, os.environ["VARNEK_DEB_NEXT"]))
    return PACKAGES[0]


def check_install_command(call, served):
    argv, handed = call
    # The start-up update never asks for a downgrade.
    assert argv[:3] == ["/usr/bin/apt-get", "install", "-y"], argv
    assert len(argv) == 4 and Path(argv[3]).name == "update.deb", argv
    assert Path(argv[3]).parent.name.startswith("ombrel_update_deb"), argv
    assert handed == served, "pkexec was handed other bytes than the signed package"


def test_a_signed_package_is_installed_through_pkexec_and_relaunched(installed_program):
    stuff = packages(installed_program)
    answers = {INSTALLED: (200, manifest(stuff.signatures["good"])), NEXT: (204, None)}
    installation = DebInstallation(stuff)
    try:
        env = installation.pkexec("grant")
        with Display() as display, Site({"/home": PAGE}), UpdateService(stuff, answers) as service:
            first = installation.start(display, env, ARGUMENTS)
            expect(installation, lambda: NEXT in service.versions(), START_TIMEOUT * 2,
                   "a check from the relaunched program")
            assert first.wait(timeout=30) == 0, "the updated program did not end with status 0"
            relaunched = installation.relaunched()
            assert len(relaunched) == 1, relaunched
            pid, executable = relaunched[0]
            assert executable == str(installation.executable), executable
            cmdline = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[1:-1]
            assert [arg.decode() for arg in cmdline] == ARGUMENTS, cmdline
            time.sleep(QUIET_PERIOD)
            assert os.path.exists(f"/proc/{pid}/exe"), "the relaunched program ended"
            assert [names for _, _, names in service.checks] == [["linux", KIND]] * 2, service.checks
            assert service.downloads == ["deb"], service.downloads
        check_install_command(installation.pkexec_call(), stuff.archives["deb"])
        assert installation.leftovers() == [], installation.leftovers()
    finally:
        installation.close()


def test_a_failed_package_version_is_rolled_back_to_the_kept_package(installed_program):
    stuff = packages(installed_program)
    answers = {INSTALLED: (200, manifest(stuff.signatures["broken"], "broken"))}
    installation = DebInstallation(stuff)
    # As an earlier update by this updater left it: the installed version's package.
    kept = installation.home / "cache/io.varnek.desktop/update-package"
    kept.mkdir(parents=True, mode=0o700)
    (kept / "installed.deb").write_bytes(stuff.installed.read_bytes())
    before = installation.digest()
    try:
        env = installation.pkexec("grant")
        with Display() as display, Site({"/home": PAGE}), UpdateService(stuff, answers) as service:
            first = installation.start(display, env, ARGUMENTS)
            expect(installation, lambda: "rolled back to version" in installation.log_text(),
                   START_TIMEOUT * 2, "the rollback")
            assert first.wait(timeout=30) == 0, "the watch did not end with status 0"
            assert ("update: version 1.4.0 ended with status 1 before its page loaded; rolled back "
                    "to version 1.3.0, which will not install 1.4.0 again") in installation.log_text()
            argv, handed = installation.pkexec_call()
            assert argv[:4] == ["/usr/bin/apt-get", "install", "-y", "--allow-downgrades"], argv
            assert handed == stuff.installed.read_bytes(), "another package than the kept one"
            assert installation.digest() == before, "the installed version's program is not back"
            # The version put back asks again and leaves 1.4.0 alone.
            expect(installation, lambda: service.versions() == [INSTALLED, INSTALLED],
                   START_TIMEOUT, "a check from the version put back")
            expect(installation, lambda: "was rolled back here and is not installed again"
                   in installation.log_text(), START_TIMEOUT, "the refusal")
            relaunched = installation.relaunched()
            assert len(relaunched) == 1 and relaunched[0][1] == str(installation.executable), relaunched
            assert service.downloads == ["broken"], service.downloads
        assert sorted(p.name for p in kept.iterdir()) == ["installed.deb", "rolled-back"]
        assert (kept / "installed.deb").read_bytes() == stuff.installed.read_bytes()
        assert (kept / "rolled-back").read_text() == "1.4.0\n"
    finally:
        installation.close()


# name, signature, pkexec answer, whether pkexec is asked
KEPT = [
    ("refused_installation_keeps_the_program_running", "good", "refuse", True),
    ("wrongly_signed_package_is_not_installed", "wrong key", "grant", False),
]


def kept_case(name, signature, answer, asked):
    def test(installed_program):
        stuff = packages(installed_program)
        installation = DebInstallation(stuff)
        before = installation.digest()
        try:
            env = installation.pkexec(answer)
            answers = {INSTALLED: (200, manifest(stuff.signatures[signature]))}
            with Display() as display, Site({"/home": PAGE}), UpdateService(stuff, answers) as service:
                installation.start(display, env)
                expect(installation, lambda: service.downloads, START_TIMEOUT, "the download")
                if asked:
                    expect(installation, installation.pkexec_call, 60, "the call to pkexec")
                assert installation.stays_running(), f"the program ended; log: {installation.log_text()}"
                expect(installation, lambda: not installation.leftovers(), 60,
                       "the installer's temporary files to go")
                assert installation.relaunched() == [], installation.relaunched()
                assert service.versions() == [INSTALLED], service.versions()
            call = installation.pkexec_call()
            if asked:
                check_install_command(call, stuff.archives["deb"])
            else:
                assert call is None, call
            assert installation.digest() == before, "the installed program changed"
        finally:
            installation.close()
    test.__name__ = f"test_{name}"
    return test


if __name__ == "__main__":
    try:
        main([test_a_signed_package_is_installed_through_pkexec_and_relaunched,
              test_a_failed_package_version_is_rolled_back_to_the_kept_package]
             + [kept_case(*row) for row in KEPT])
    finally:
        for stuff in PACKAGES:
            stuff.close()
