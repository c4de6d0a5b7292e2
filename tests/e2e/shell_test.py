"""Process commands from the program's own page: execute, refusals, spawn with input and kill,
streamed output with back-pressure, and no child left behind at exit."""

import json
import os
import time

from harness import Display, Program, Site, main, send_close_request, wait_for

LINES = 8600000
BOUND_MIB = 4  # the channel's parked-data bound


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                with open(f"/proc/{entry}/comm") as comm:
                    found.append((int(entry), comm.read().strip()))
        except OSError:
            pass
    return found


def written_bytes(pid):
    with open(f"/proc/{pid}/io") as io:
        for line in io:
            if line.startswith("wchar:"):
                return int(line.split()[1])
    return 0


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def test_process_commands(executable):
    with Display() as display, Site({}, tls=True) as site:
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

            streamed = sample_until("stream")
            wait_for(lambda: report("stall"), timeout=60, what="the page to stop reading")
            time.sleep(1.5)
            seq = [p for p, name in children(pid) if name == "seq"]
            assert seq, children(pid)
            before = written_bytes(seq[0])
            time.sleep(1.5)
            assert written_bytes(seq[0]) == before, "the child went on writing while the page stalled"
            stalled_peak = rss_mib(pid)
            stalled = sample_until("stalled")
            orphan = wait_for(lambda: report("orphan"), timeout=60, what="the last child")
            assert alive(orphan)
            send_close_request(display, program.window())
            assert program.wait(timeout=30) == 0
        finally:
            program.kill()
    assert calls["execute"] == ["ok", {"code": 3, "signal": None, "stdout": "out", "stderr": "err"}], calls
    assert calls["refused"] == ["error", "program not allowed on the configured shell scope: lister"], calls
    assert calls["emptyEnv"] == ["ok", {"code": 0, "signal": None, "stdout": "", "stderr": ""}], calls
    assert calls["rawUpperCase"] == ["error", "unknown encoding RAW"], calls
    assert calls["cat"] == {"lines": ["one\n", "two\n"], "payload": {"code": None, "signal": 9}}, calls
    assert calls["otherCall"] == [["ok", {"code": 0, "signal": None, "stdout": "hi\n", "stderr": ""}], True], calls
    assert calls["blockedWrite"] == ["error", "Broken pipe"], calls
    for name, result in (("stream", streamed), ("stalled", stalled)):
        assert result["fault"] is None and result["last"] == LINES, (name, result)
        assert result["bytes"] >= 64 * 1024 * 1024, (name, result)
        assert result["payload"] == {"code": 0, "signal": None}, (name, result)
    grown = max(peak[0], stalled_peak) - baseline
    assert grown < BOUND_MIB + 32, f"resident memory grew by {grown:.1f} MiB"
    wait_for(lambda: not alive(orphan), timeout=10, what="the child to end with the program")


if __name__ == "__main__":
    main([test_process_commands])
