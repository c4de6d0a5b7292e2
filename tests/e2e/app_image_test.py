"""The app, image and resources commands from the program's own page, across two web views and
two data stores, and refused to the hosted page."""

import json
import os
import shutil
import tempfile

from harness import Display, Program, Site, main, send_close_request, wait_for

STORE = ".local/share/io.varnek.desktop/webview-data-stores/5ec04d01-0001-4000-8000-000000000042"

COMMANDS = ["plugin:app|name", "plugin:app|app_hide", "plugin:app|set_app_theme",
            "plugin:app|fetch_data_store_identifiers", "plugin:app|remove_data_store",
            "plugin:image|new", "plugin:image|rgba", "plugin:resources|close"]

# The service's page in window "main": none of these is granted to it.
HOSTED_PAGE = """<script>
const commands = %s;
(async () => {
  const out = {};
  for (const cmd of commands) {
    out[cmd] = await window.__OMBREL_INTERNALS__.invoke(cmd, { rid: 1 })
      .then((value) => 'ok ' + JSON.stringify(value), (error) => 'error ' + error);
  }
  fetch('/report?kind=hosted&value=' + encodeURIComponent(JSON.stringify(out)));
})();
</script>""" % json.dumps(COMMANDS)

ICON = {"height": 32, "width": 32}  # the compiled-in default window icon


def reports_of(site):
    return {report["kind"]: json.loads(report["value"]) for report in site.reports
            if "kind" in report and "value" in report}


def window_named(display, name):
    result = display.run("xdotool", "search", "--name", name, check=False)
    ids = result.stdout.split()
    return ids[0] if ids else None


def test_commands_answer_from_the_programs_own_page(executable):
    with Display() as display, Site({"/home": HOSTED_PAGE}) as site:
        program = Program(display, executable)
        try:
            wait_for(lambda: "close-second" in reports_of(site) or "failure" in reports_of(site),
                     timeout=60, what="the data-store checks")
            assert "failure" not in reports_of(site), reports_of(site)
            store = os.path.join(program.home, STORE)
            assert os.path.isdir(store), store
            send_close_request(display, wait_for(lambda: window_named(display, "Second"),
                                                 what="the second window"))
            wait_for(lambda: "hosted" in reports_of(site), timeout=60, what="the hosted page")
            store_gone = not os.path.exists(store)
        finally:
            program.kill()
    reports = reports_of(site)
    results, stores = reports["results"], reports["stores"]
    expected = {
        "name": 'ok "Varnek"',
        "version": 'ok "1.3.0"',
        "ombrelVersion": 'ok "2.10.3"',
        "identifier": 'ok "io.varnek.desktop"',
        "bundleType": 'ok "app"',
        "registerListener": "error Command register_listener not found",
        "dockHidden": "ok null",
        "dockShown": "ok null",
        "badTheme": "error invalid args `theme` for command `set_app_theme`: invalid type: "
                    "integer `5`, expected a string",
        "pixels": 'ok [[255,0,7],{"height":1,"width":1}]',
        "closeTwice": 'ok ["ok null","error The resource id RID is invalid."]',
        "defaultIcon": "ok [true,%s]" % json.dumps(ICON, separators=(",", ":")),
        "fromBytes": "error decoding image data is not enabled in this build: pass raw RGBA "
                     "pixels instead",
        "fromPath": "error decoding image data is not enabled in this build: pass raw RGBA "
                    "pixels instead",
        "sizeWithoutId": "error invalid args `rid` for command `size`: command size missing "
                         "required key rid",
        "theme": 'ok ["dark","light"]',
        "hideAndShow": 'ok ["hidden","visible"]',
        "otherWebview": ["error The resource id RID is invalid.",
                         "error The resource id RID is invalid."],
    }
    for name, value in expected.items():
        assert results.get(name) == value, (name, results.get(name))
    uuid = [94, 192, 77, 1, 0, 1, 64, 0, 128, 0, 0, 0, 0, 0, 0, 66]
    assert stores == {
        "listed": "ok " + json.dumps([uuid], separators=(",", ":")),
        "inUse": "error runtime error: failed to remove data store",
        "removed": "ok null",
        "after": "ok []",
    }, stores
    assert store_gone
    assert reports["hosted"] == {
        cmd: f"error Command {cmd} not allowed by ACL" for cmd in COMMANDS}, reports["hosted"]


def test_a_rewritten_package_marker_is_read_at_run_time(executable):
    directory = tempfile.mkdtemp(prefix="varnek-deb-")
    patched = os.path.join(directory, "varnek")
    shutil.copy(executable, patched)
    with open(patched, "r+b") as binary:
        data = binary.read()
        marker = b"__OMBREL_BUNDLE_TYPE_VARUNK"
        at = data.find(marker)
        assert at >= 0
        while at >= 0:
            binary.seek(at + 24)
            binary.write(b"DEB")
            at = data.find(marker, at + 1)
    try:
        with Display() as display, Site({"/home": HOSTED_PAGE}) as site:
            program = Program(display, patched)
            try:
                wait_for(lambda: "results" in reports_of(site), timeout=60, what="the results")
            finally:
                program.kill()
        assert reports_of(site)["results"]["bundleType"] == 'ok "deb"'
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main([test_commands_answer_from_the_programs_own_page,
          test_a_rewritten_package_marker_is_read_at_run_time])
