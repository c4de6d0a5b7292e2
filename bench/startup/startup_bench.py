"""Start-up of the program beside the raw WebKitGTK window, in one run.

For each round: the raw measuring stick (exec to load-finished and resident memory at that
moment, as it reports them), then the program built with the e2e context (exec to the start
page's load event, reported to a local server, and the resident memory of the main process and of
its WebKit children at that moment, plus their peaks). Prints medians; asserts nothing.
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests/e2e"))
from harness import Display, Site, children, wait_for  # noqa: E402

PAGE = "<!doctype html><title>Varnek</title><script>addEventListener('load', () => fetch('/report?kind=load'))</script>"


def kib(pid, field):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def program_round(display, executable):
    with Site({"/home": PAGE}) as site:
        env = display.env()
        env["HOME"] = "/tmp/varnek-bench-home"
        start = time.monotonic()
        process = subprocess.Popen([executable], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        wait_for(lambda: site.last_report("kind"), timeout=60, interval=0.002, what="load")
        elapsed = (time.monotonic() - start) * 1000
        kids = [pid for pid, _ in children(process.pid)]
        figures = {
            "ms": elapsed,
            "main_rss": kib(process.pid, "VmRSS:"),
            "children_rss": sum(kib(k, "VmRSS:") for k in kids),
            "main_hwm": kib(process.pid, "VmHWM:"),
            "children_hwm": sum(kib(k, "VmHWM:") for k in kids),
        }
        process.kill()
        process.wait()
        return figures


def raw_round(display, raw):
    out = subprocess.run([raw], env=display.env(), capture_output=True, text=True, timeout=120).stdout
    figures = {}
    for line in out.splitlines():
        name, *pairs = line.split()
        values = dict(pair.split("=") for pair in pairs if "=" in pair)
        if name == "startup_ms":
            figures["ms"] = float(values["exec_to_load_finished"])
        elif name == "startup_rss_kb":
            figures["main_rss"] = int(values["main"])
            figures["children_rss"] = int(values["webkit_children"])
    return figures


def main():
    executable, raw = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    ours, theirs = [], []
    with Display() as display:
        for _ in range(rounds):
            theirs.append(raw_round(display, raw))
            ours.append(program_round(display, executable))

    def median(rows, key):
        return statistics.median(row[key] for row in rows if key in row)

    raw_ms, our_ms = median(theirs, "ms"), median(ours, "ms")
    print(f"startup_ms raw={raw_ms:.0f} varnek={our_ms:.0f} ratio={our_ms / raw_ms:.2f} (target <= 1.15)")
    raw_main, our_main = median(theirs, "main_rss") / 1024, median(ours, "main_rss") / 1024
    print(f"rss_at_load_mib main raw={raw_main:.1f} varnek={our_main:.1f} "
          f"above={our_main - raw_main:+.1f} (target <= +15)")
    print(f"rss_at_load_mib children raw={median(theirs, 'children_rss') / 1024:.1f} "
          f"varnek={median(ours, 'children_rss') / 1024:.1f}")
    print(f"peak_rss_mib varnek main={median(ours, 'main_hwm') / 1024:.1f} "
          f"children={median(ours, 'children_hwm') / 1024:.1f}")
    print(f"rounds={rounds}")


if __name__ == "__main__":
    main()
