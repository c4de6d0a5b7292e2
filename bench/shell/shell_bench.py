"""A child's raw output streamed to a page, against the raw WebKitGTK measuring stick's scheme
download, the two programs alternating.

Usage: python3 bench/shell/shell_bench.py <varnek_shell_bench> <raw_webkit_bench> [--mib 256]
                                          [--pairs 5]

Writes the file (256 MiB or the size given) to /tmp/varnek-shell-bench.bin, the path the
benchmark's scope entries fix, and times `cat` to /dev/null once. Then, for each pair, the
measuring stick and our program run one after the other, who goes first alternating. Our page
streams the file through `cat` in raw mode with the page script's `Command` (the binary form),
then its first 16 MiB through `head` with a direct call to spawn (the JSON events). Prints
MB/s of each run, the median of the ours/raw ratios with the single pairs beside it, and the main
process's resident memory while `Command` streams; asserts nothing.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import Display, Program, Server, status_kib  # noqa: E402

FILE = "/tmp/varnek-shell-bench.bin"
REPORT_PORT = 47812
MB = 1e6
CHANNEL_BOUND_MIB = 1  # ipc::kMaxParkedBytes


class Reports(Server):
    def __init__(self):
        self.figures = {}
        super().__init__(self._answer, REPORT_PORT)

    def _answer(self, path, query, headers):
        query = dict(query)
        self.figures[query.pop("name", "?")] = query
        return 204, b"", ""


def cat_rate(size):
    start = time.monotonic()
    with open(os.devnull, "wb") as sink:
        subprocess.run(["cat", FILE], stdout=sink, check=True)
    return size / (time.monotonic() - start) / MB


def run_raw(display, raw_path):
    out = display.run(raw_path, check=False).stdout
    for line in out.splitlines():
        if line.startswith("bulk_down_10MiB"):
            fields = dict(part.split("=") for part in line.split()[1:])
            return float(fields["MiBps"]) * (1 << 20) / MB
    raise RuntimeError(f"the measuring stick gave no download figure:\n{out}")


def run_ours(display, program_path, reports, size):
    reports.figures = {}
    program = Program(display, program_path)
    pid = program.process.pid
    before = peak = 0
    shown = None
    try:
        deadline = time.monotonic() + 600
        while "done" not in reports.figures and "error" not in reports.figures:
            if time.monotonic() > deadline or program.process.poll() is not None:
                break
            rss = status_kib(pid, "VmRSS")
            progress = reports.figures.get("progress")
            if progress is not shown:
                # A stream that stops moving shows here long before the deadline.
                shown = progress
                print(f"# progress bytes={progress['bytes']} rss_kib={rss}", file=sys.stderr,
                      flush=True)
            if "command_end" in reports.figures:
                pass
            elif "start" in reports.figures:
                peak = max(peak, rss)
            else:
                before = rss
            time.sleep(0.05)
    finally:
        program.kill()
    figures = reports.figures
    if "done" not in figures:
        raise RuntimeError(f"shell benchmark did not finish: {figures}\n{program.stderr[-2000:]}")
    rates = {}
    for name, expected in (("command", size), ("json", 16 << 20)):
        run = figures[name]
        if int(run["bytes"]) != expected or run["code"] != "0":
            raise RuntimeError(f"{name}: {run} (expected {expected} bytes, exit 0)")
        rates[name] = int(run["bytes"]) / (float(run["ms"]) / 1000) / MB
    rates["first_ms"] = float(figures["command"]["first_ms"])
    return rates, before / 1024, peak / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("ours")
    parser.add_argument("raw")
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--pairs", type=int, default=5)
    args = parser.parse_args()
    size = args.mib << 20
    with open(FILE, "wb") as out:
        for _ in range(args.mib):
            out.write(os.urandom(1 << 20))
    cat_rate(size)
    cat_mbps = cat_rate(size)

    pairs = []
    try:
        with Display() as display, Reports() as reports:
            for index in range(args.pairs):
                # Who goes first alternates, so a drift of the machine hits both alike.
                if index % 2 == 0:
                    raw = run_raw(display, args.raw)
                    ours = run_ours(display, args.ours, reports, size)
                else:
                    ours = run_ours(display, args.ours, reports, size)
                    raw = run_raw(display, args.raw)
                pairs.append((ours, raw))
                print(f"# pair {index + 1}: Command {ours[0]['command']:.1f} MB/s, "
                      f"raw {raw:.1f} MB/s", file=sys.stderr, flush=True)
    finally:
        os.remove(FILE)

    def row(label, values, raws):
        ratios = [v / r for v, r in zip(values, raws)]
        singles = " ".join(f"{x:.2f}" for x in ratios)
        print(f"{label:<44} {statistics.median(values):8.1f}  {statistics.median(ratios):5.2f}x"
              f"   {singles}")

    raws = [raw for _, raw in pairs]
    print(f"{len(pairs)} pairs of {args.mib} MiB, programs alternating")
    print(f"{'figure':<44} {'MB/s':>8}  {'/raw':>6}   single pairs")
    print(f"{'cat file > /dev/null':<44} {cat_mbps:8.0f}")
    print(f"{'raw scheme download (measuring stick)':<44} {statistics.median(raws):8.1f}")
    row("Command, raw mode (binary form)", [o[0]["command"] for o, _ in pairs], raws)
    row("direct spawn, raw mode (JSON events, 16 MiB)", [o[0]["json"] for o, _ in pairs], raws)
    print(f"Command, spawn to first output (ms)           "
          f"{statistics.median(o[0]['first_ms'] for o, _ in pairs):8.0f}   "
          + " ".join(f"{o[0]['first_ms']:.0f}" for o, _ in pairs))
    grown = [peak - before for (_, before, peak), _ in pairs]
    print(f"main process resident memory while Command streams: before "
          f"{statistics.median(o[1] for o, _ in pairs):.0f} MiB, growth median "
          f"{statistics.median(grown):.0f} MiB, largest {max(grown):.0f} MiB "
          f"(bound: channel {CHANNEL_BOUND_MIB} MiB + 32 MiB)")


if __name__ == "__main__":
    main()
