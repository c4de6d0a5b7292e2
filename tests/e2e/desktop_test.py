"""The program as a Linux desktop program: the user's languages (the toolkit's and the engine's
catalogues, the page's Accept-Language, the program's own catalogue, a child's environment),
the application id the launcher matches (X11 and Wayland), the desktop's colour scheme from
the Settings portal, and the keys a page leaves alone (the menus' mnemonics, print, find, back)."""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unicodedata

from harness import Compositor, Display, Program, SessionBus, Site, main, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
APP_ID = "io.varnek.desktop"

# Reports what a user's language looks like from inside the page, and a child's LANGUAGE.
LANGUAGE_PAGE = """<!DOCTYPE html><title>Language probe</title><body><p>words</p><script>
const input = document.createElement('input');
input.required = true;
const fields = new URLSearchParams({ kind: 'language', navigator: navigator.language,
                                     validation: input.validationMessage });
fetch('/report?' + fields).then(() =>
  window.__OMBREL_INTERNALS__.invoke('plugin:shell|open', { path: 'https://example.org/x' }));
</script></body>"""


def recording_opener():
    """A directory with an `xdg-open` that writes the LANGUAGE it was started with."""
    directory = tempfile.mkdtemp(prefix="varnek-e2e-opener-")
    record = os.path.join(directory, "language.txt")
    opener = os.path.join(directory, "xdg-open")
    with open(opener, "w") as script:
        script.write(f'#!/bin/sh\nprintf "%s|%s\\n" "${{LANGUAGE-unset}}" "$*" > "{record}.part"\n'
                     f'mv "{record}.part" "{record}"\n')
    os.chmod(opener, os.stat(opener).st_mode | stat.S_IEXEC)
    return directory, record


def accessible_tree(program, bus, depth=12):
    """The program's accessibility tree, through AT-SPI on the test's display and bus (the
    toolkit names the application after its executable); None until it shows."""
    env = dict(program.display.env(), **bus.env)
    name = os.path.basename(program.process.args[0])
    result = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "accessible_tree.py"), name,
                             str(depth)], env=env, capture_output=True, text=True, timeout=60)
    return json.loads(result.stdout) if result.stdout.strip() else None


def nodes(tree):
    if not tree:
        return
    yield tree
    for child in tree.get("children", []):
        yield from nodes(child)


def names_with_role(tree, role):
    return [node["name"] for node in nodes(tree) if node["role"] == role]


def with_locale(**variables):
    """The test's environment for the locale: LANGUAGE, LC_ALL, LC_MESSAGES and LANG as given,
    the rest unset."""
    env = {name: "" for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")}
    env.update(variables)
    return env


def run_language_case(executable, locale, with_tree=False):
    """The page's and the child's view of the language, and the menu bar's titles (AT-SPI)."""
    directory, record = recording_opener()
    env = with_locale(**locale)
    env["PATH"] = directory + os.pathsep + os.environ.get("PATH", "")
    env["NO_AT_BRIDGE"] = "0"  # the accessibility bridge on
    with SessionBus() as bus, Display() as display, Site({"/home": LANGUAGE_PAGE}) as site:
        env.update(bus.env)
        program = Program(display, executable, env)
        try:
            report = wait_for(lambda: site.last_report("navigator"), timeout=40,
                              what="the page's language")
            wait_for(lambda: os.path.exists(record), what="the child")
            with open(record) as child:
                child_language = child.read().split("|")[0]
            tree = None
            if with_tree:
                tree = wait_for(lambda: (lambda found: found if names_with_role(found, "menu")
                                         else None)(accessible_tree(program, bus)),
                                timeout=40, what="the menu bar in the accessibility tree")
            context_menu = []
            if with_tree and not display.wayland:  # xdotool clicks on X only
                display.run("xdotool", "mousemove", "--window", program.window(), "300", "300",
                            "click", "3")
                context_menu = wait_for(
                    lambda: [name for name in names_with_role(accessible_tree(program, bus),
                                                              "menu item")
                             if name not in names_with_role(tree, "menu item")],
                    timeout=30, what="the page's context menu")
        finally:
            program.kill()
    headers = [headers for path, headers in site.requests if path == "/home"][0]
    return report, headers.get("Accept-Language"), child_language, tree, context_menu


def test_languages_are_the_users(executable):
    # German: the engine's catalogue is German, the program has none of its own.
    report, accept, child, tree, context_menu = run_language_case(
        executable, {"LANG": "de_DE.UTF-8"}, with_tree=True)
    if os.environ.get("VARNEK_E2E_SERVER") != "wayland":
        assert "Neu laden" in context_menu and "Zurück" in context_menu, context_menu
    assert report["navigator"] == "de-DE", report
    assert accept.lower().startswith("de-de"), accept
    assert "Feld" in report["validation"], report  # "Füllen Sie dieses Feld aus."
    assert child == "", child  # LANGUAGE as the user had it: empty
    titles = names_with_role(tree, "menu")
    assert "File" in titles and "Edit" in titles, titles
    # The web view itself, not only the document inside it, is named after the page.
    named = [node["role"] for node in nodes(tree) if node["name"] == "Language probe"]
    assert len([role for role in named if role != "document web"]) == 1, named

    # The C locale: a real language for the page, never "C".
    report, accept, child, _, _ = run_language_case(executable, {"LANG": "C"})
    assert report["navigator"] == "en-US", report
    assert accept == "en-US", accept

    # The whole LANGUAGE list: French first (no catalogue of ours), then Spanish.
    report, accept, child, tree, _ = run_language_case(
        executable, {"LANGUAGE": "fr:es", "LANG": "es_ES.UTF-8"}, with_tree=True)
    assert child == "fr:es", child
    assert report["navigator"] == "fr", report
    titles = names_with_role(tree, "menu")
    assert "Archivo" in titles and "Ayuda" in titles, titles


def wayland_app_id(executable):
    """The app_id the program's window gives the compositor, from the protocol's own log."""
    with SessionBus() as bus, Compositor() as compositor, Site({"/home": "<title>Varnek</title>"}):
        home = tempfile.mkdtemp(prefix="varnek-e2e-home-")
        env = dict(compositor.env(), WAYLAND_DEBUG="client", HOME=home, **bus.env)
        log = os.path.join(home, "wayland.log")
        with open(log, "w") as out:
            process = subprocess.Popen([executable], env=env, stdout=subprocess.DEVNULL,
                                       stderr=out)
        try:
            def app_ids():
                with open(log, errors="replace") as lines:
                    found = [line.split("set_app_id", 1)[1].strip() for line in lines
                             if "xdg_toplevel" in line and "set_app_id" in line]
                return found if any(APP_ID in line for line in found) else None
            return wait_for(app_ids, timeout=30, what="the window's app_id")
        finally:
            process.kill()
            process.wait()
            shutil.rmtree(home, ignore_errors=True)


def test_the_window_is_the_applications(executable):
    # Wayland: the toplevel's app_id is the identifier, as the desktop entry's name says.
    app_ids = wayland_app_id(executable)
    assert app_ids and f'"{APP_ID}"' in app_ids[-1], app_ids
    # X11: the window carries the application's id.
    if os.environ.get("VARNEK_E2E_SERVER") == "wayland":
        return
    with SessionBus() as bus, Display() as display, Site({"/home": "<title>Varnek</title>"}):
        program = Program(display, executable, bus.env)
        try:
            window = program.window()
            found = display.run("xprop", "-id", window, "_GTK_APPLICATION_ID").stdout
            icons = display.run("xprop", "-notype", "-id", window, "_NET_WM_ICON").stdout
        finally:
            program.kill()
    assert f'"{APP_ID}"' in found, found
    # No icon theme has the program here: the product's glyph at the sizes a desktop shows
    # (GTK puts those up to 128 pixels into the X11 property).
    sizes = [line.split("(")[1].split(")")[0] for line in icons.splitlines() if "Icon (" in line]
    assert sizes == [f"{n} x {n}" for n in (16, 24, 32, 48, 64, 128)], sizes


THEME_PAGE = """<!DOCTYPE html><title>Theme probe</title><script>
function report(fields) { return fetch('/report?' + new URLSearchParams(fields)); }
const dark = matchMedia('(prefers-color-scheme: dark)');
dark.addEventListener('change', () => report({ kind: 'media', dark: dark.matches }));
window.__OMBREL__.event.listen('ombrel://theme-changed',
  (e) => report({ kind: 'event', theme: e.payload }), { target: { kind: 'Window', label: 'main' } })
  .then(() => report({ kind: 'ready', dark: dark.matches }));
</script>"""


class SettingsPortal:
    """The stand-in Settings portal on `bus`; `set(scheme)` changes color-scheme."""

    def __init__(self, bus, scheme):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "settings_portal.py"), str(scheme)],
            env=dict(os.environ, **bus.env), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            text=True)
        assert self.process.stdout.readline().strip() == "ready"

    def set(self, scheme):
        self.process.stdin.write(f"{scheme}\n")
        self.process.stdin.flush()

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)
        self.process.stdout.close()


def test_the_desktops_colour_scheme_is_followed(executable):
    with SessionBus() as bus, Display() as display, Site({"/home": THEME_PAGE}) as site:
        portal = SettingsPortal(bus, 0)
        program = Program(display, executable, bus.env)
        try:
            ready = wait_for(lambda: site.last_report("dark"), timeout=40, what="the page")
            assert ready["dark"] == "false", ready
            portal.set(1)
            wait_for(lambda: [r for r in site.reports if r.get("kind") == "event"], timeout=20,
                     what="ombrel://theme-changed")
            wait_for(lambda: [r for r in site.reports if r.get("kind") == "media"], timeout=20,
                     what="prefers-color-scheme to change")
            portal.set(2)
            wait_for(lambda: len([r for r in site.reports if r.get("kind") == "event"]) == 2,
                     timeout=20, what="the second ombrel://theme-changed")
        finally:
            program.kill()
            portal.close()
    events = [r["theme"] for r in site.reports if r.get("kind") == "event"]
    media = [r["dark"] for r in site.reports if r.get("kind") == "media"]
    assert events == ["dark", "light"], events
    assert media[:1] == ["true"], media


KEYS_PAGE = """<!DOCTYPE html><title>Keys probe</title><body><h1>Quarterly figures</h1>
<p>apple banana cherry</p><script>
function report(fields) { return fetch('/report?' + new URLSearchParams(fields)); }
let handlesPrint = false;  // '1' toggles it
addEventListener('keydown', (event) => {
  report({ kind: 'key', key: (event.ctrlKey ? 'Ctrl+' : '') + (event.altKey ? 'Alt+' : '') + event.key });
  if (event.key === '1') handlesPrint = !handlesPrint;
  if (handlesPrint && event.ctrlKey && event.key === 'p') event.preventDefault();
  if (event.key === 'n') location.href = '/second';
});
document.addEventListener('selectionchange',
  () => report({ kind: 'selection', text: String(getSelection()) }));
addEventListener('pageshow', () => report({ kind: 'shown', path: location.pathname }));
</script></body>"""


def keys_of(site):
    return [r["key"] for r in site.reports if r.get("kind") == "key"]


def shown(site):
    return [r["path"] for r in site.reports if r.get("kind") == "shown"]


def visible_windows(display):
    result = display.run("xdotool", "search", "--onlyvisible", "--name", ".*", check=False)
    return set(result.stdout.split())


def press(display, *keys):
    display.run("xdotool", "key", "--delay", "80", *keys)


def wait_for_key(site, key):
    wait_for(lambda: key in keys_of(site), what=f"{key} in the page")


def printed_text(path):
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        return None
    text = subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True).stdout
    return unicodedata.normalize("NFKC", text)  # the PDF's text may hold ligatures


def test_keys_the_page_leaves_alone(executable):
    if os.environ.get("VARNEK_E2E_SERVER") == "wayland":
        return  # xdotool drives X only
    out = os.path.join(tempfile.mkdtemp(prefix="varnek-e2e-print-"), "page.pdf")
    pages = {"/home": KEYS_PAGE, "/second": KEYS_PAGE.replace("Quarterly", "Second")}
    with SessionBus() as bus, Display() as display, Site(pages) as site:
        env = dict(bus.env, VARNEK_E2E_PRINT_FILE=out, NO_AT_BRIDGE="0")
        program = Program(display, executable, env)
        try:
            window = program.window()
            wait_for(lambda: shown(site) == ["/home"], timeout=40, what="the page")
            display.run("xdotool", "windowfocus", "--sync", window)

            # Alt+F opens the File menu by its mnemonic; Escape closes it.
            before = visible_windows(display)
            press(display, "alt+f")
            wait_for(lambda: visible_windows(display) - before, what="the File menu")
            tree = accessible_tree(program, bus)
            assert "Print…" in names_with_role(tree, "menu item"), tree
            press(display, "Escape", "Escape")
            wait_for(lambda: not visible_windows(display) - before, what="the menu to close")

            # Ctrl+P the page ignores prints the page.
            press(display, "ctrl+p")
            wait_for_key(site, "Ctrl+p")
            text = wait_for(lambda: printed_text(out), timeout=30, what="the printed page")
            assert "Quarterly figures" in text, text

            # Ctrl+F opens the find bar: typing finds, a word that is not there says so, Escape
            # gives the keys back to the page.
            press(display, "ctrl+f")
            wait_for_key(site, "Ctrl+f")
            display.run("xdotool", "type", "--delay", "80", "banana")
            wait_for(lambda: [r for r in site.reports if r.get("kind") == "selection"
                              and r["text"].lower() == "banana"], what="the word found")
            display.run("xdotool", "type", "--delay", "80", "zzz")
            wait_for(lambda: "No matches" in names_with_role(accessible_tree(program, bus),
                                                             "label"),
                     timeout=30, what="the bar to say nothing matches")
            press(display, "Escape", "x")
            wait_for_key(site, "x")
            assert "b" not in keys_of(site), keys_of(site)  # the typing went to the bar

            # Alt+Left goes back after a link was followed, Alt+Right forward again.
            press(display, "n")
            wait_for(lambda: shown(site)[-1:] == ["/second"], what="the second page")
            press(display, "alt+Left")
            wait_for(lambda: shown(site)[-1:] == ["/home"], what="the way back")
            press(display, "alt+Right")
            wait_for(lambda: shown(site)[-1:] == ["/second"], what="the way forward")
        finally:
            program.kill()


def test_print_dialog_only_for_a_page_that_leaves_ctrl_p(executable):
    if os.environ.get("VARNEK_E2E_SERVER") == "wayland":
        return
    with Display() as display, Site({"/home": KEYS_PAGE}) as site:
        program = Program(display, executable)

        def dialogs():
            return display.run("xdotool", "search", "--onlyvisible", "--name", "^Print$",
                               check=False).stdout.split()
        try:
            window = program.window()
            wait_for(lambda: shown(site), timeout=40, what="the page")
            display.run("xdotool", "windowfocus", "--sync", window)
            press(display, "1", "ctrl+p", "x")  # the page takes Ctrl+P itself
            wait_for_key(site, "x")
            assert dialogs() == [], dialogs()
            press(display, "1", "ctrl+p")
            wait_for(dialogs, what="the print dialog")
        finally:
            program.kill()


if __name__ == "__main__":
    main([test_languages_are_the_users, test_the_window_is_the_applications,
          test_the_desktops_colour_scheme_is_followed, test_keys_the_page_leaves_alone,
          test_print_dialog_only_for_a_page_that_leaves_ctrl_p])
