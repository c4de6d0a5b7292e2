"""A hostile frame and a dead web process: a body sent with a made-up key costs the program
nothing, one over the cap gets a clear error, a page whose web process dies comes back by itself
until it keeps dying, and a page that sends itself to the ipc scheme stays where it was."""

import os
import signal
import time

from harness import Display, Program, Site, children, main, status_kib, wait_for
from bridge_test import OTHER_PORT, REPORT, reports_of

MIB = 1 << 20
HOSTILE_BODY_MIB = 200

# The hosted page runs one phase once the test has noted the program's memory: a frame of another
# origin posting with a made-up key, an upload with the key, or one over the cap.
PHASES = {
    "frame": """
  const frame = document.createElement('iframe');
  frame.src = 'https://127.0.0.1:47802/hostile';
  const settled = new Promise((resolve) => addEventListener('message', (e) => resolve(e.data)));
  document.body.append(frame);
  await report('frame', await settled);
  await report('after-frame', await attempt(invoke('plugin:probe|ping')));""",
    "upload": """
  const upload = new Uint8Array(%d << 20).fill(7);
  await report('upload', await attempt(invoke('plugin:probe|byte_count', upload.buffer), 60000));
""" % HOSTILE_BODY_MIB,
    "over": """
  const over = new Uint8Array((256 << 20) + 1);
  await report('over-cap', await attempt(invoke('plugin:probe|byte_count', over.buffer), 60000));
""",
}


def hosted_page(phase):
    return REPORT + """
<script>
addEventListener('load', async () => {
  await report('loaded', 'yes');
  while ((await fetch('/go')).status !== 200) await new Promise((r) => setTimeout(r, 100));
  %s
  await report('phase-done', 'yes');
});
</script>""" % PHASES[phase]


# Another origin, inside the hosted page: posts a huge JSON body with a key it made up.
HOSTILE_FRAME = """<script>
(async () => {
  const body = '[' + '0,'.repeat(%(half)d << 20) + '0]';
  const headers = { 'Content-Type': 'application/json', 'Ombrel-Callback': '1',
                    'Ombrel-Error': '2', 'Ombrel-Invoke-Key': 'madeupmadeupmadeupma' };
  let outcome;
  try {
    const response = await fetch('ipc://localhost/plugin%%3Aapp%%7Cversion',
                                 { method: 'POST', headers, body });
    outcome = 'status ' + response.status;
  } catch (error) {
    outcome = 'failed';
  }
  parent.postMessage(outcome, '*');
})();
</script>""" % {"half": HOSTILE_BODY_MIB // 2}

PING_PAGE = REPORT + """
<script>
addEventListener('load', async () => {
  await report('ping', await attempt(invoke('plugin:probe|ping')));
});
</script>"""


# Sends itself to the ipc scheme, then says where it is and whether its bridge still answers.
IPC_NAVIGATION_PAGE = REPORT + """
<script>
addEventListener('load', () => {
  location = 'ipc://localhost/plugin%3Aapp%7Cversion';
  setTimeout(async () => {
    await report('still', location.protocol + location.pathname);
    await report('ping', await attempt(invoke('plugin:probe|ping')));
  }, 1500);
});
</script>"""


def reset_peak(pid):
    """Starts the process's peak resident memory (VmHWM) over from its present size."""
    with open(f"/proc/{pid}/clear_refs", "w") as clear:
        clear.write("5")


def run_phase(executable, phase):
    """Runs one phase in a fresh program: (the page's reports, how far the main process's peak
    memory rose above its size just before the phase, in MiB)."""
    with Display() as display, Site({"/home": hosted_page(phase)}, tls=True) as site, \
            Site({"/hostile": HOSTILE_FRAME}, port=OTHER_PORT, tls=True):
        program = Program(display, executable)
        pid = program.process.pid
        try:
            wait_for(lambda: "loaded" in reports_of(site), timeout=40, what="the hosted page")
            time.sleep(1)  # the start-up settles
            reset_peak(pid)
            before = status_kib(pid, "VmRSS")
            site.pages["/go"] = "go"
            wait_for(lambda: "phase-done" in reports_of(site), timeout=120, what=phase)
            growth = (status_kib(pid, "VmHWM") - before) / 1024
        finally:
            program.kill()
    return reports_of(site), growth


def test_a_hostile_frame_costs_nothing_and_the_cap_holds(executable):
    frame, wrong_key = run_phase(executable, "frame")
    upload, with_key = run_phase(executable, "upload")
    over, over_cap = run_phase(executable, "over")
    print(f"main process peak above its size: {HOSTILE_BODY_MIB} MiB JSON body with a wrong key "
          f"{wrong_key:.0f} MiB; {HOSTILE_BODY_MIB} MiB raw upload with the key {with_key:.0f} "
          f"MiB; 257 MiB over the cap {over_cap:.0f} MiB", flush=True)
    assert frame["frame"] == "failed", frame  # no answer at all for a wrong key
    assert frame["after-frame"] == "ok null", frame
    assert upload["upload"] == f"ok {HOSTILE_BODY_MIB * MIB}", upload
    assert over["over-cap"] == "error request body is larger than 268435456 bytes", over
    # Generous bounds, far below what reading and parsing the body took before (about 19 times
    # its size): what the engine itself holds of a request body, and for the upload ours beside.
    assert wrong_key < 3 * HOSTILE_BODY_MIB, wrong_key
    assert with_key < 4 * HOSTILE_BODY_MIB, with_key


def web_processes(pid):
    return [child for child, name in children(pid) if name.startswith("WebKitWebProces")]


def test_a_dead_web_process_comes_back_until_it_keeps_dying(executable):
    with Display() as display, Site({"/home": PING_PAGE}, tls=True) as site:
        program = Program(display, executable)
        pid = program.process.pid

        def loads():
            return sum(1 for path, _ in site.requests if path == "/home")

        def pings():
            return sum(1 for report in site.reports if report.get("kind") == "ping")

        def kill_web_processes():
            for child in web_processes(pid):
                try:
                    os.kill(child, signal.SIGKILL)
                except ProcessLookupError:
                    pass

        try:
            wait_for(lambda: pings() == 1, timeout=40, what="the first page")
            # Each death soon after the last is answered with a fresh page whose bridge works.
            for death in range(1, 4):
                kill_web_processes()
                wait_for(lambda: pings() == death + 1, timeout=30,
                         what=f"the page after death {death}")
                assert site.reports[-1]["value"] == "ok null", site.reports
            served = loads()
            # One more, soon after: the failure page stands instead of a loop.
            kill_web_processes()
            time.sleep(8)
            assert program.process.poll() is None, "the program ended"
            assert loads() == served, "the page was loaded again after it kept dying"
        finally:
            program.kill()
    lines = [line for line in program.stderr.splitlines() if "web process" in line]
    assert len(lines) == 4, program.stderr
    assert all("its page is loaded again" in line for line in lines[:3]), lines
    assert "failure page" in lines[3], lines


def test_a_page_sent_to_the_ipc_scheme_stays_where_it_was(executable):
    with Display() as display, Site({"/home": IPC_NAVIGATION_PAGE}, tls=True) as site:
        program = Program(display, executable)
        try:
            wait_for(lambda: "ping" in reports_of(site), timeout=40, what="the page's reports")
        finally:
            program.kill()
    reports = reports_of(site)
    assert reports["still"] == "https:/home", reports
    assert reports["ping"] == "ok null", reports


if __name__ == "__main__":
    main([test_a_hostile_frame_costs_nothing_and_the_cap_holds,
          test_a_dead_web_process_comes_back_until_it_keeps_dying,
          test_a_page_sent_to_the_ipc_scheme_stays_where_it_was])
