"""The window and webview namespaces from the program's own page, a second window with a page
of its own, two private windows at once, and the hosted page refused."""

import json

from harness import Display, Program, Site, main, wait_for

COMMANDS = ["plugin:window|inner_size", "plugin:window|set_size", "plugin:window|close",
            "plugin:window|is_maximized", "plugin:webview|print",
            "plugin:webview|create_webview_window", "plugin:webview|get_all_webviews"]

# The service's page in window "main": none of these is granted to it.
HOSTED_PAGE = """<script>
const commands = %s;
(async () => {
  const out = {};
  for (const cmd of commands) {
    out[cmd] = await window.__OMBREL_INTERNALS__.invoke(cmd, { value: null })
      .then((value) => 'ok ' + JSON.stringify(value), (error) => 'error ' + error);
  }
  fetch('/report?kind=hosted&value=' + encodeURIComponent(JSON.stringify(out)));
})();
</script>""" % json.dumps(COMMANDS)

ARG_ERROR = "error invalid args `value` for command `{}`: {}"


def reports_of(site):
    return {report["kind"]: json.loads(report["value"]) for report in site.reports
            if "kind" in report and "value" in report}


def test_window_commands_from_the_programs_own_page(executable):
    with Display() as display, Site({"/home": HOSTED_PAGE}) as site:
        program = Program(display, executable)
        try:
            wait_for(lambda: "hosted" in reports_of(site) or "failure" in reports_of(site),
                     timeout=90, what="the page's reports")
        finally:
            program.kill()
    reports = reports_of(site)
    assert "failure" not in reports, reports
    results = reports["results"]
    expected = {
        "innerSize": 'ok {"width":1000,"height":700}',
        "outerPosition": 'ok {"x":100,"y":120}',
        "states": 'ok [["maximize",true],["unmaximize",false],["minimize",true],'
                  '["unminimize",false],["fullscreen true",true],["fullscreen false",false]]',
        "title": 'ok "Renamed"',
        "unknownLabel": "error window not found",
        "badColor": ARG_ERROR.format(
            "set_background_color", "Invalid hex color length, must be either 3, 6 or 8, for "
            "example: #fff, #ffffff, or #ffffffff"),
        "cursor": "ok null",
        "effects": "ok null",
        "overlay": "error Command set_overlay_icon not found",
        "devtools": "error Command internal_toggle_devtools not found",
        "zoomText": ARG_ERROR.format("set_webview_zoom",
                                     'invalid type: string "big", expected f64'),
        "reparentMain": "ok null",
        "closePrevented": "ok [1,true]",
        "privateWindows": 'ok ["ok \\"private1\\"","ok \\"private2\\""]',
    }
    wrong = {name: results.get(name) for name, value in expected.items()
             if results.get(name) != value}
    assert not wrong, wrong
    second = json.loads(results["second"][3:])
    assert second == {
        "created": "created",
        "seen": {"window": "second", "webview": "second", "title": 'ok "Second"'},
        "refs": [["main", "main"], ["second", "second"]],
        "again": "error a webview with label `second` already exists",
        "events": ["destroyed"],
        "labels": ["main"],
    }, second
    assert reports["hosted"] == {
        cmd: f"error Command {cmd} not allowed by ACL" for cmd in COMMANDS}, reports["hosted"]


if __name__ == "__main__":
    main([test_window_commands_from_the_programs_own_page])
