"""The bridge under a hosted HTTPS page: the program's own page, the granted commands, both
transports and their payloads, and callers that must get nothing."""

import os
import stat
import tempfile

from harness import Display, Program, Site, main, wait_for

OTHER_PORT = 47802  # another origin: same host, another port

# Every check reports {kind, value} to the server of the page that made it.
REPORT = """<script>
function report(kind, value) {
  return fetch('/report?kind=' + kind + '&value=' + encodeURIComponent(String(value)));
}
// Settles within `ms`: "ok <reply>", "error <message>" or "pending".
function attempt(promise, ms = 4000) {
  const pending = new Promise((resolve) => setTimeout(() => resolve('pending'), ms));
  const settled = promise.then(
    (value) => 'ok ' + (value instanceof ArrayBuffer ? 'bytes ' + value.byteLength : JSON.stringify(value)),
    (error) => 'error ' + error);
  return Promise.race([settled, pending]);
}
const invoke = (...args) => window.__OMBREL_INTERNALS__.invoke(...args);
</script>"""

LINKS_PAGE = REPORT + """
<a id="blank" href="https://example.org/linked" target="_blank">out</a>
<script>
addEventListener('load', async () => {
  await report('local', new URLSearchParams(location.search).get('local'));
  await report('open', await attempt(window.__OMBREL__.shell.open('https://example.org/x')));
  await report('listen', await attempt(invoke('plugin:event|listen', {})));
  await report('check', await attempt(invoke('plugin:updater|check', {})));
  document.getElementById('blank').click();
  setTimeout(() => report('location', location.pathname), 500);
});
</script>"""

TRANSPORT_PAGE = REPORT + """
<script>
function pattern(size) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; ++i) bytes[i] = (i * 7 + 3) % 251;
  return bytes;
}
async function sameBytes(promise, sent) {
  const reply = await promise;
  if (!(reply instanceof ArrayBuffer)) return 'not raw: ' + JSON.stringify(reply);
  const got = new Uint8Array(reply);
  return got.length === sent.length && got.every((b, i) => b === sent[i]) ? 'same' : 'differs';
}
async function checks(transport) {
  await report(transport + '-headers', await attempt(invoke('plugin:probe|header_names')));
  await report(transport + '-reply', await attempt(
    invoke('plugin:probe|reply_of_size', { size: 20000 }).then((text) => text.length)));
}
addEventListener('load', async () => {
  const sent = pattern(1 << 20);
  await report('raw-echo', await sameBytes(invoke('plugin:probe|echo', sent.buffer), sent)
    .catch((error) => 'error ' + error));
  // Every request's body is let go once read: 24 uploads of 8 MiB leave the program's memory
  // where it was.
  const upload = new Uint8Array(8 << 20);
  await invoke('plugin:probe|echo', upload.buffer);
  const before = await invoke('plugin:probe|resident_kib');
  for (let i = 0; i < 24; ++i) await invoke('plugin:probe|echo', upload.buffer);
  await report('upload-growth-mib', ((await invoke('plugin:probe|resident_kib')) - before) >> 10);
  await checks('scheme');
  // Left unanswered, the scheme request fails and the bridge moves to the message handler.
  invoke('plugin:probe|drop_reply');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await checks('message');
  await report('done', 'yes');
});
</script>"""

INTRUDER_PAGE = REPORT + """
<iframe src="https://127.0.0.1:47802/frame"></iframe>
<script>
addEventListener('load', async () => {
  const headers = { 'Content-Type': 'application/json', 'Ombrel-Callback': '1',
                    'Ombrel-Error': '2', 'Ombrel-Invoke-Key': 'wrongwrongwrongwrong' };
  await report('wrong-key', await attempt(
    fetch('ipc://localhost/plugin%3Aprobe%7Cping', { method: 'POST', headers, body: '{}' })
      .then((response) => response.status)));
  setTimeout(() => { location.href = 'https://127.0.0.1:47802/other'; }, 3000);
});
</script>"""

# Served by the other origin, inside the hosted page and then in its place.
FRAME_PAGE = REPORT + """
<script>
(async () => {
  const internals = window.__OMBREL_INTERNALS__;
  await report('frame-invoke', internals
    ? await attempt(internals.invoke('plugin:shell|open', { path: 'https://example.org/frame' }))
    : 'no bridge');
  if (window.ipc) {
    window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:shell|open', callback: 1, error: 2,
                                            payload: { path: 'https://example.org/forged' } }));
  }
  await report('frame-done', 'yes');
})();
</script>"""

OTHER_PAGE = REPORT + """
<script>
addEventListener('load', async () => {
  await report('other-invoke',
               await attempt(invoke('plugin:shell|open', { path: 'https://example.org/other' })));
});
</script>"""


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


def reports_of(site):
    return {report["kind"]: report["value"] for report in site.reports if "kind" in report}


def run_page(executable, page, until, other_pages=None, timeout=40):
    """Starts the program on `page` (after its own local page) and waits for the report `until`.
    Returns (reports of the hosted site, reports of the other origin, the opener's record, stderr)."""
    directory, record = recording_opener()
    env = {"PATH": directory + os.pathsep + os.environ.get("PATH", "")}
    with Display() as display, Site({"/home": page}, tls=True) as site, \
            Site(other_pages or {}, port=OTHER_PORT, tls=True) as other:
        program = Program(display, executable, env)
        try:
            wait_for(lambda: until in reports_of(site) or until in reports_of(other),
                     timeout=timeout, what=f"the page's report {until!r}")
        finally:
            program.kill()
        return reports_of(site), reports_of(other), record, program.stderr


def test_hosted_page_may_open_links_and_nothing_else(executable):
    reports, _, record, _ = run_page(executable, LINKS_PAGE, "location")
    assert reports["local"] == "ok null", reports
    assert reports["open"].startswith("ok"), reports
    assert reports["listen"] == "error Command plugin:event|listen not allowed by ACL", reports
    assert reports["check"] == "error Command plugin:updater|check not allowed by ACL", reports
    assert reports["location"] == "/home", reports
    wait_for(lambda: len(opened(record)) >= 2, what="the opener to run twice")
    assert sorted(opened(record)) == ["https://example.org/linked", "https://example.org/x"]


def test_both_transports_carry_raw_bytes_and_long_replies(executable):
    reports, _, _, _ = run_page(executable, TRANSPORT_PAGE, "done", timeout=60)
    assert reports["raw-echo"] == "same", reports
    assert int(reports["upload-growth-mib"]) < 64, reports
    assert "ombrel-callback" in reports["scheme-headers"].lower(), reports
    assert reports["scheme-reply"] == "ok 20000", reports
    assert reports["message-headers"] == "ok []", reports
    assert reports["message-reply"] == "ok 20000", reports


def test_callers_without_the_right_get_nothing(executable):
    pages = {"/frame": FRAME_PAGE, "/other": OTHER_PAGE}
    reports, other, record, stderr = run_page(executable, INTRUDER_PAGE, "other-invoke",
                                                 pages, timeout=60)
    assert reports["wrong-key"].startswith(("error", "pending")), reports
    key_lines = [line for line in stderr.splitlines() if "__OMBREL_INVOKE_KEY__" in line]
    assert len(key_lines) == 1, stderr
    assert "wrongwrong" not in stderr, stderr
    assert not other["frame-invoke"].startswith("ok"), other
    assert other["other-invoke"] == "error Command plugin:shell|open not allowed by ACL", other
    assert opened(record) == [], opened(record)


if __name__ == "__main__":
    main([test_hosted_page_may_open_links_and_nothing_else,
          test_both_transports_carry_raw_bytes_and_long_replies,
          test_callers_without_the_right_get_nothing])
