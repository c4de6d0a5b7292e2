"""The bridge from the hosted page: the one granted command, refusals, the link-click script."""

import os
import stat
import tempfile

from harness import Display, Program, Site, main, wait_for

BRIDGE_PAGE = """<!doctype html><html><body>
<a id="blank" href="https://example.org/linked" target="_blank">out</a>
<script>
function report(kind, value) {
  fetch('/report?kind=' + kind + '&value=' + encodeURIComponent(String(value)));
}
addEventListener('load', async () => {
  try {
    await window.__OMBREL__.shell.open('https://example.org/x');
    report('open', 'ok');
  } catch (error) { report('open', 'error ' + error); }
  for (const command of ['plugin:event|listen', 'plugin:updater|check']) {
    try {
      await window.__OMBREL_INTERNALS__.invoke(command, {});
      report('refusal', 'allowed ' + command);
    } catch (error) { report('refusal', error); }
  }
  document.getElementById('blank').click();
  setTimeout(() => report('location', location.pathname), 500);
});
</script></body></html>"""


def recording_opener():
    """A directory holding an `xdg-open` that appends its arguments to a file."""
    directory = tempfile.mkdtemp(prefix="varnek-opener-")
    record = os.path.join(directory, "opened.txt")
    opener = os.path.join(directory, "xdg-open")
    with open(opener, "w") as script:
        script.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{record}"\n')
    os.chmod(opener, os.stat(opener).st_mode | stat.S_IEXEC)
    return directory, record


def opened(record):
    try:
        with open(record) as lines:
            return lines.read().splitlines()
    except FileNotFoundError:
        return []


def test_hosted_page_may_open_links_and_nothing_else(executable):
    directory, record = recording_opener()
    with Display() as display, Site({"/home": BRIDGE_PAGE}) as site:
        program = Program(display, executable,
                          {"PATH": directory + os.pathsep + os.environ.get("PATH", "")})
        try:
            wait_for(lambda: site.last_report("kind") and site.last_report("kind")["kind"] == "location",
                     timeout=30, what="the page's checks")
            reports = {(r["kind"], r["value"]) for r in site.reports}
            assert ("open", "ok") in reports, site.reports
            assert ("refusal", "Command plugin:event|listen not allowed by ACL") in reports, site.reports
            assert ("refusal", "Command plugin:updater|check not allowed by ACL") in reports, site.reports
            assert ("location", "/home") in reports, site.reports
            wait_for(lambda: len(opened(record)) >= 2, what="the opener to run twice")
            assert sorted(opened(record)) == ["https://example.org/linked", "https://example.org/x"], opened(record)
        finally:
            program.kill()


if __name__ == "__main__":
    main([test_hosted_page_may_open_links_and_nothing_else])
