"""Process commands from the program's own page: execute, refusals, spawn with input and kill,
streamed output with back-pressure (raw chunks, and one endless text line), no child left behind
at exit, and none of it for the hosted page."""

import json
import time

from harness import (Display, Program, Site, children, main, send_close_request, status_field,
                     status_kib, wait_for)

LINES = 8600000  # `seq 1 LINES` writes a little over 64 MiB
BOUND_MIB = 1  # the channel's parked-data bound

COMMANDS = ["plugin:shell|execute", "plugin:shell|spawn", "plugin:shell|stdin_write",
            "plugin:shell|kill"]

# The service's page in window "main": the grants name local content only.
HOSTED_PAGE = """<script>
(async () => {
  const out = {};
  for (const cmd of %s) {
    out[cmd] = await window.__OMBREL_INTERNALS__.invoke(cmd, { program: 'sh', pid: 1 })
      .then((value) => 'ok ' + JSON.stringify(value), (error) => 'error ' + error);
  }
  fetch('/report?kind=hosted&value=' + encodeURIComponent(JSON.stringify(out)));
})();
</script>""" % json.dumps(COMMANDS)


def rss_mib(pid):
    return status_kib(pid, "VmRSS") / 1024


def written_bytes(pid):
    with open(f"/proc/{pid}/io") as io:
        for line in io:
            if line.startswith("wchar:"):
                return int(line.split()[1])
    return 0


def alive(pid):
    return status_field(pid, "State") not in (None, "Z")


def test_process_commands(executable):
    with Display() as display, Site({"/home": HOSTED_PAGE}) as site:
        program = Program(display, executable)
        pid = program.process.pid
        try:
            def report(kind):
                for r in site.reports:
                    if r.get("kind") == "error":
                        raise AssertionError(r)
                    if r.get("kind") == kind:
                        return json.loads(r["value"])
                return None

            calls = wait_for(lambda: report("calls"), timeout=60, what="the calls")
            baseline = rss_mib(pid)
            peak = [baseline]

            def sample_until(kind):
                def step():
                    peak[0] = max(peak[0], rss_mib(pid))
                    return report(kind)
                return wait_for(step, timeout=240, interval=0.1, what=kind)

            sample_until("stall")
            seq = wait_for(lambda: [p for p, name in children(pid) if name == "seq"],
                           what="the child")[0]

            # The page stops reading for 8 s: once the parked bound is reached, the child
            # blocks on its pipe.
            def stalled():
                before = written_bytes(seq)
                time.sleep(1)
                peak[0] = max(peak[0], rss_mib(pid))
                return written_bytes(seq) == before
            wait_for(stalled, timeout=6, interval=0, what="the child to stall")
            streamed = sample_until("stream")
            text = sample_until("textStream")
            orphan = wait_for(lambda: report("orphan"), timeout=60, what="the last child")
            assert alive(orphan)
            hosted = wait_for(lambda: report("hosted"), timeout=60, what="the hosted page")
            send_close_request(display, program.window())
            assert program.wait(timeout=30) == 0
        finally:
            program.kill()

    expected = {
        "execute": ["ok", {"code": 3, "signal": None, "stdout": "out", "stderr": "err"}],
        "refused": ["error", "program not allowed on the configured shell scope: lister"],
        "emptyEnv": ["ok", {"code": 0, "signal": None, "stdout": "", "stderr": ""}],
        "rawUpperCase": ["error", "unknown encoding RAW"],
        "cat": ["ok", {"lines": ["one\n", "two\n"], "payload": {"code": None, "signal": 9}}],
        "directSpawn": ["ok", [{"event": "Stdout", "payload": [97, 98]},
                               {"event": "Terminated", "payload": {"code": 0, "signal": None}}]],
        "blockedWrite": ["ok", {"other": ["ok", {"code": 0, "signal": None, "stdout": "hi\n",
                                                 "stderr": ""}],
                                "quick": True, "write": ["error", "Broken pipe"]}],
    }
    for name, value in expected.items():
        assert calls.get(name) == value, (name, calls.get(name))
    assert streamed["fault"] is None and streamed["last"] == LINES, streamed
    assert streamed["bytes"] >= 64 * 1024 * 1024, streamed
    assert streamed["payload"] == {"code": 0, "signal": None}, streamed
    # One line with no end: whole, in order, in pieces of at most 1 MiB.
    assert text["fault"] is None and text["last"] == LINES and text["partial"] == "", text
    assert text["bytes"] >= 64 * 1024 * 1024 and text["pieces"] >= 64, text
    assert text["payload"] == {"code": 0, "signal": None}, text
    grown = peak[0] - baseline
    assert grown < BOUND_MIB + 32, f"resident memory grew by {grown:.1f} MiB"
    assert hosted == {cmd: f"error Command {cmd} not allowed by ACL" for cmd in COMMANDS}, hosted
    wait_for(lambda: not alive(orphan), timeout=10, what="the child to end with the program")


if __name__ == "__main__":
    main([test_process_commands])
