"""Start-up of the program beside the bare WebKitGTK program, on the same page and the same clock.

Usage: python3 bench/startup/startup_bench.py <varnek_e2e> <raw_bridge_bench> [rounds]

Each round starts both programs, in alternating order, on the hosted page of the e2e context
(served here over HTTP): exec to the page's load event, as the page reports it to this server,
and the resident memory of the main process and of its WebKit children at that moment, plus their
peaks. Prints medians; asserts nothing.
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests/e2e"))
from harness import E2E_PORT, Display, Site, children, status_kib, wait_for  # noqa: E402

PAGE = "<!doctype html><title>Varnek</title><script>addEventListener('load', () => fetch('/report?kind=load'))</script>"
URL = f"http://127.0.0.1:{E2E_PORT}/home"  # the e2e program's start page


def one_round(display, args):
    with Site({"/home": PAGE}) as site:
        env = display.env()
        env["HOME"] = "/tmp/varnek-bench-home"
        start = time.monotonic()
        process = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: site.last_report("kind"), timeout=60, interval=0.002, what="load")
            elapsed = (time.monotonic() - start) * 1000
            kids = [pid for pid, _ in children(process.pid)]
            return {
                "ms": elapsed,
                "main_rss": status_kib(process.pid, "VmRSS"),
                "children_rss": sum(status_kib(k, "VmRSS") for k in kids),
                "main_hwm": status_kib(process.pid, "VmHWM"),
                "children_hwm": sum(status_kib(k, "VmHWM") for k in kids),
            }
        finally:
            process.kill()
            process.wait()


def main():
    executable, raw = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    ours, theirs = [], []
    with Display() as display:
        for index in range(rounds):
            # Alternate who goes first, so a drift of the machine hits both alike.
            if index % 2 == 0:
                theirs.append(one_round(display, [raw, URL]))
                ours.append(one_round(display, [executable]))
            else:
                ours.append(one_round(display, [executable]))
                theirs.append(one_round(display, [raw, URL]))

    def median(rows, key):
        return statistics.median(row[key] for row in rows)

    raw_ms, our_ms = median(theirs, "ms"), median(ours, "ms")
    ratios = " ".join(f"{o['ms'] / t['ms']:.2f}" for o, t in zip(ours, theirs))
    print(f"startup_ms raw={raw_ms:.0f} varnek={our_ms:.0f} "
          f"ratio={statistics.median(o['ms'] / t['ms'] for o, t in zip(ours, theirs)):.2f} "
          f"(single rounds {ratios}; target <= 1.05)")
    raw_main, our_main = median(theirs, "main_rss") / 1024, median(ours, "main_rss") / 1024
    print(f"rss_at_load_mib main raw={raw_main:.1f} varnek={our_main:.1f} "
          f"above={our_main - raw_main:+.1f} (target <= +15)")
    print(f"rss_at_load_mib children raw={median(theirs, 'children_rss') / 1024:.1f} "
          f"varnek={median(ours, 'children_rss') / 1024:.1f}")
    print(f"peak_rss_mib main raw={median(theirs, 'main_hwm') / 1024:.1f} "
          f"varnek={median(ours, 'main_hwm') / 1024:.1f}; children "
          f"raw={median(theirs, 'children_hwm') / 1024:.1f} "
          f"varnek={median(ours, 'children_hwm') / 1024:.1f}")
    print(f"rounds={rounds}")


if __name__ == "__main__":
    main()
