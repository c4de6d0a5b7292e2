"""Memory of the web process over reloads, the program beside the bare WebKitGTK program.

Usage: python3 bench/reload/reload_bench.py <varnek_e2e> <raw_bridge_bench> [reloads] [rounds]

Both programs load the e2e program's start page (served here over HTTP), which reloads itself
`reloads` times (300 by default). The resident memory of each program's web processes is read
after the first load and after the last; the growth between the two is what the reloads kept.
Rounds alternate who goes first. Prints medians and the growth ratio (target <= 1.2); asserts
nothing.
"""

import argparse
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests/e2e"))
from harness import E2E_PORT, Display, Site, children, status_kib, wait_for  # noqa: E402

URL = f"http://127.0.0.1:{E2E_PORT}/home#sandbox"  # the raw program's sandbox switch

PAGE = """<!doctype html><title>Varnek</title><p>Reloading</p><script>
const done = +(sessionStorage.getItem('reloads') || 0);
addEventListener('load', () => {
  fetch('/report?kind=load&n=' + done).then(() => {
    if (done < %d) { sessionStorage.setItem('reloads', done + 1); location.reload(); }
  });
});
</script>"""


def web_kib(pid):
    return sum(status_kib(kid, "VmRSS") for kid, name in children(pid)
               if name.startswith("WebKitWebProces"))


def one_round(display, args, reloads):
    with Site({"/home": PAGE % reloads}) as site:
        env = dict(display.env(), HOME="/tmp/varnek-bench-reload-home")
        process = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            loads = lambda n: [r for r in site.reports if r.get("n") == str(n)]  # noqa: E731
            wait_for(lambda: loads(0), timeout=60, what="the first load")
            first = web_kib(process.pid)
            wait_for(lambda: loads(reloads), timeout=60 + reloads, interval=0.2,
                     what="the last reload")
            last = web_kib(process.pid)
            return {"first": first, "last": last, "growth": last - first,
                    "main": status_kib(process.pid, "VmRSS")}
        finally:
            process.kill()
            process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("executable")
    parser.add_argument("raw")
    parser.add_argument("reloads", type=int, nargs="?", default=300)
    parser.add_argument("rounds", type=int, nargs="?", default=3)
    args = parser.parse_args()
    ours, theirs = [], []
    with Display() as display:
        for index in range(args.rounds):
            runs = [(ours, [args.executable]), (theirs, [args.raw, URL])]
            for rows, command in (runs if index % 2 == 0 else runs[::-1]):
                rows.append(one_round(display, command, args.reloads))

    def median(rows, key):
        return statistics.median(row[key] for row in rows) / 1024

    print(f"== web process over {args.reloads} reloads ==")
    for name, rows in (("raw", theirs), ("varnek", ours)):
        print(f"web_rss_mib {name} first={median(rows, 'first'):.0f} "
              f"last={median(rows, 'last'):.0f} growth={median(rows, 'growth'):+.0f} "
              f"main={median(rows, 'main'):.0f} (single growths "
              + " ".join(f"{row['growth'] / 1024:+.0f}" for row in rows) + ")")
    raw_growth = max(median(theirs, "growth"), 1.0)
    print(f"growth_ratio varnek/raw={median(ours, 'growth') / raw_growth:.2f} (target <= 1.2) "
          f"rounds={args.rounds}")


if __name__ == "__main__":
    main()
