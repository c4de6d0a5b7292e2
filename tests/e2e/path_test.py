"""The path namespace from the program's own page, and the hosted page refused."""

import json
import os

from harness import Display, Program, Site, main, wait_for

HOSTED_PAGE = """<script>
function report(kind, value) {
  return fetch('/report?kind=' + kind + '&value=' + encodeURIComponent(String(value)));
}
addEventListener('load', async () => {
  await report('local', new URLSearchParams(location.search).get('local'));
  const refused = await window.__OMBREL_INTERNALS__.invoke('plugin:path|join', { paths: ['a'] })
    .then((value) => 'ok ' + value, (error) => 'error ' + error);
  await report('hosted', refused);
});
</script>"""


def test_local_page_calls_and_hosted_page_is_refused(executable):
    with Display() as display, Site({"/home": HOSTED_PAGE}, tls=True) as site:
        # Under Wayland the runtime folder holds the compositor's socket: the program keeps it.
        runtime = display.env().get("XDG_RUNTIME_DIR") if display.wayland else "/run/user/e2e"
        program = Program(display, executable, {"XDG_RUNTIME_DIR": runtime})
        home = program.home
        try:
            wait_for(lambda: any(r.get("kind") == "hosted" for r in site.reports), timeout=40,
                     what="the hosted page's reports")
        finally:
            program.kill()
    reports = {r["kind"]: r["value"] for r in site.reports if "kind" in r}
    assert reports["hosted"] == "error Command plugin:path|join not allowed by ACL", reports
    local = json.loads(reports["local"])
    here = os.path.dirname(os.path.realpath(executable))
    range_text = ", ".join(str(n) for n in range(1, 24))
    expected = {
        "home": ["ok", home],
        "appData": ["ok", home + "/.local/share/io.varnek.desktop"],
        "appCache": ["ok", home + "/.cache/io.varnek.desktop"],
        "runtime": ["ok", runtime],
        # A program run from its build tree takes its resources from beside itself.
        "resource": ["ok", here],
        "resolveResource": ["ok", here + "/_up_/x"],
        "join": ["ok", "a/b/c"],
        "normalize": ["ok", "a/c"],
        "resolve": ["ok", "/y"],
        "dirname": ["ok", "/a"],
        "dirnameOfRoot": ["error", "path does not have a parent"],
        "extname": ["ok", "gz"],
        "basename": ["ok", "b"],
        "isAbsolute": ["ok", False],
        "constants": ["ok", ["/", ":", 23]],
        "badDirectory": ["error", "invalid args `directory` for command `resolve_directory`: "
                                  f"invalid value: 24, expected one of: {range_text}"],
    }
    for name, outcome in expected.items():
        assert local.get(name) == outcome, (name, local.get(name), outcome)


if __name__ == "__main__":
    main([test_local_page_calls_and_hosted_page_is_refused])
