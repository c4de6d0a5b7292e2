"""The Debian package as a user gets it: its contents, extracted with dpkg-deb, start under Xvfb,
report the deb kind, and show a window whose class is the one its desktop entry names."""

import configparser
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from app_image_test import HOSTED_PAGE, reports_of
from harness import Display, Program, Site, main, wait_for

ROOT = Path(__file__).resolve().parents[2]
ASSEMBLE = ROOT / "packaging" / "deb" / "assemble"
ENTRY = "usr/share/applications/io.varnek.desktop.desktop"


def extracted(package):
    """The package's files under a fresh directory."""
    root = Path(tempfile.mkdtemp(prefix="varnek-deb-root-"))
    subprocess.run(["dpkg-deb", "-x", str(package), str(root)], check=True)
    return root


def test_a_packaged_program_reports_the_deb_kind(executable):
    """The package step applied to the test program, whose own page reports the kind."""
    scratch = Path(tempfile.mkdtemp(prefix="varnek-deb-"))
    try:
        package = subprocess.run(
            [str(ASSEMBLE), executable, str(Path(os.environ["VARNEK_E2E_CONTEXTS"]) / "app_image.json"),
             os.environ["VARNEK_ICONS"], str(scratch)],
            check=True, capture_output=True, text=True).stdout.strip()
        root = extracted(package)
        try:
            with Display() as display, Site({"/home": HOSTED_PAGE}) as site:
                program = Program(display, str(root / "usr/bin/varnek"))
                try:
                    wait_for(lambda: "results" in reports_of(site), timeout=90, what="the results")
                finally:
                    program.kill()
            assert reports_of(site)["results"]["bundleType"] == 'ok "deb"', reports_of(site)
        finally:
            shutil.rmtree(root, ignore_errors=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def test_the_product_window_matches_its_desktop_entry(_):
    root = extracted(os.environ["VARNEK_DEB"])
    try:
        program_file = root / "usr/bin/varnek"
        assert b"__OMBREL_BUNDLE_TYPE_VARDEB" in program_file.read_bytes()
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(root / ENTRY)
        desktop = entry["Desktop Entry"]
        assert (root / "usr/share/icons/hicolor/256x256/apps" / (desktop["Icon"] + ".png")).is_file()
        assert shutil.which(desktop["Exec"].split()[0], path=str(root / "usr/bin"))
        assert (root / "usr/lib/varnek").is_dir()
        with Display() as display:
            program = Program(display, str(program_file))
            try:
                # Any of the program's top-level windows carries the class; looking it up by
                # class does not wait for the main window to be mapped.
                window = wait_for(
                    lambda: display.run("xdotool", "search", "--class", "^Varnek$",
                                        check=False).stdout.split()[:1],
                    timeout=90, what="a window of the program's class")[0]
                wm_class = display.run("xprop", "-id", window, "WM_CLASS").stdout
            finally:
                program.kill()
        # WM_CLASS(STRING) = "instance", "class"
        window_class = wm_class.split("=", 1)[1].split(",")[1].strip().strip('"')
        assert window_class == desktop["StartupWMClass"], (wm_class, desktop["StartupWMClass"])
    finally:
        shutil.rmtree(root, ignore_errors=True)


def test_the_package_ships_the_page_declarations(_):
    """Page developers find the repository's declarations, unchanged, and their reference."""
    root = extracted(os.environ["VARNEK_DEB"])
    try:
        shipped = root / "usr/share/varnek/types"
        source = ROOT / "types"
        files = sorted(p.relative_to(source) for p in source.rglob("*.d.ts"))
        assert files and sorted(p.relative_to(shipped) for p in shipped.rglob("*")
                                if p.is_file()) == files
        for name in files:
            assert (shipped / name).read_bytes() == (source / name).read_bytes(), name
        assert (root / "usr/share/doc/varnek/pages.md").read_bytes() == \
            (ROOT / "docs/pages.md").read_bytes()
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main([test_a_packaged_program_reports_the_deb_kind,
          test_the_product_window_matches_its_desktop_entry,
          test_the_package_ships_the_page_declarations])
