"""A child's raw output streamed to a page, side by side in one run with `cat file > /dev/null`
and with the raw WebKitGTK measuring stick's scheme download rate.

Usage: python3 bench/shell/shell_bench.py <varnek_shell_bench> <raw_webkit_bench> [MiB=256]

Writes 256 MiB (or the size given) to /tmp/varnek-shell-bench.bin (the path the benchmark's scope entry fixes), reads
it once to warm the page cache, then times `cat` to /dev/null, runs the measuring stick, and runs
the program whose page spawns `cat` on the file in raw mode. Prints MB/s for each and the main
process's resident memory; asserts nothing.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import Display, Program, Server, status_kib  # noqa: E402

FILE = "/tmp/varnek-shell-bench.bin"
SIZE = 256 * 1024 * 1024
REPORT_PORT = 47812
MB = 1e6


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


def main():
    program_path, raw_path = sys.argv[1], sys.argv[2]
    size = int(sys.argv[3]) * (1 << 20) if len(sys.argv) > 3 else SIZE
    with open(FILE, "wb") as out:
        for _ in range(size // (1 << 20)):
            out.write(os.urandom(1 << 20))
    cat_rate(size)
    cat_mbps = cat_rate(size)

    with Display() as display:
        raw = display.run(raw_path, check=False).stdout
        raw_mbps = 0.0
        for line in raw.splitlines():
            if line.startswith("bulk_down_10MiB"):
                fields = dict(part.split("=") for part in line.split()[1:])
                raw_mbps = float(fields["MiBps"]) * (1 << 20) / MB

        with Reports() as reports:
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
                        print(f"progress bytes={progress['bytes']} rss_kib={rss}",
                              file=sys.stderr, flush=True)
                    if "start" in reports.figures:
                        peak = max(peak, rss)
                    else:
                        before = rss
                    time.sleep(0.05)
                hwm = status_kib(pid, "VmHWM")
            finally:
                program.kill()
    os.remove(FILE)

    ours = reports.figures
    if "done" not in ours:
        print("shell benchmark did not finish:", ours, program.stderr[-2000:])
        sys.exit(1)
    done = ours["done"]
    seconds = float(done["ms"]) / 1000
    shell_mbps = int(done["bytes"]) / seconds / MB
    print(f"bytes={done['bytes']} (expected {size}) exit={done['code']} seconds={seconds:.1f}")
    print(f"{'figure':<40} {'MB/s':>8}")
    print(f"{'cat file > /dev/null':<40} {cat_mbps:8.0f}")
    print(f"{'raw scheme download (measuring stick)':<40} {raw_mbps:8.1f}")
    print(f"{'child raw output to the page':<40} {shell_mbps:8.1f}  "
          f"{shell_mbps / raw_mbps if raw_mbps else 0:.2f}x of raw (target >= 0.8x)")
    print(f"main process resident memory (MiB): before {before / 1024:.0f}, "
          f"peak while streaming {peak / 1024:.0f} (+{(peak - before) / 1024:.0f}), "
          f"peak of the whole run {hwm / 1024:.0f}")


if __name__ == "__main__":
    main()
