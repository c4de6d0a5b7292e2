"""Start-up of the program beside the bare WebKitGTK program, on the same page and the same clock.

Usage: python3 bench/startup/startup_bench.py <varnek_e2e> <raw_bridge_bench> [rounds]
           [--https <varnek_page_bench>]

Each round starts both programs, in alternating order, on the hosted page of the e2e context
(served here over HTTP): exec to the page's load event, as the page reports it to this server,
and the resident memory of the main process and of its WebKit children at that moment, plus their
peaks. With --https, the same again with the page served over HTTPS, as the service's is, to the
page benchmark's program (our framework on the start page it is given) and the raw program; both
trust the loopback's certificate on its first failed load and load again. The raw program runs
its web processes in the engine's sandbox, as ours does; a last comparison gives the sandbox's
own cost (the raw program with it against the raw program without). Prints medians; asserts
nothing.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests/e2e"))
from harness import E2E_PORT, Display, Site, children, status_kib, wait_for  # noqa: E402

PAGE = "<!doctype html><title>Varnek</title><script>addEventListener('load', () => fetch('/report?kind=load'))</script>"
URL = f"http://127.0.0.1:{E2E_PORT}/home"  # the e2e program's start page
SECURE_URL = f"https://127.0.0.1:{E2E_PORT}/home"
SANDBOX = "#sandbox"  # the raw program's switch for the engine's sandbox


def one_round(display, args, tls=False, extra_env=None):
    with Site({"/home": PAGE}, tls=tls) as site:
        env = dict(display.env(), **(extra_env or {}))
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


def compare(rounds, ours_round, raw_round):
    """Alternating rounds of both programs: (ours, raw) rows."""
    ours, theirs = [], []
    for index in range(rounds):
        # Alternate who goes first, so a drift of the machine hits both alike.
        if index % 2 == 0:
            theirs.append(raw_round())
            ours.append(ours_round())
        else:
            ours.append(ours_round())
            theirs.append(raw_round())
    return ours, theirs


def summarise(title, ours, theirs, names=("raw", "varnek")):
    def median(rows, key):
        return statistics.median(row[key] for row in rows)

    print(f"== {title} ==")
    raw_ms, our_ms = median(theirs, "ms"), median(ours, "ms")
    ratios = " ".join(f"{o['ms'] / t['ms']:.2f}" for o, t in zip(ours, theirs))
    print(f"startup_ms {names[0]}={raw_ms:.0f} {names[1]}={our_ms:.0f} "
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
    print(f"rounds={len(ours)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("executable")
    parser.add_argument("raw")
    parser.add_argument("rounds", type=int, nargs="?", default=5)
    parser.add_argument("--https", metavar="VARNEK_PAGE_BENCH")
    args = parser.parse_args()
    with Display() as display:
        summarise("start page over HTTP", *compare(
            args.rounds, lambda: one_round(display, [args.executable]),
            lambda: one_round(display, [args.raw, URL + SANDBOX])))
        if args.https:
            summarise("start page over HTTPS", *compare(
                args.rounds,
                lambda: one_round(display, [args.https], tls=True,
                                  extra_env={"VARNEK_PAGE_BENCH_URL": SECURE_URL}),
                lambda: one_round(display, [args.raw, SECURE_URL + SANDBOX], tls=True)))
        summarise("the sandbox's own cost (raw with it against raw without)", *compare(
            args.rounds, lambda: one_round(display, [args.raw, URL + SANDBOX]),
            lambda: one_round(display, [args.raw, URL])), names=("unconfined", "sandboxed"))


if __name__ == "__main__":
    main()
